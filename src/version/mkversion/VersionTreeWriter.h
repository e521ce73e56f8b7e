#pragma once

// Writes VS_VERSIONINFO trees: the build tool that makes Tessaly's own version resource uses
// it, and so do the tests that build images around forged trees. Header-only and free of the
// core, so the build tool needs nothing else.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace versiontree {

/** One node of the tree; `valueLength` is written as it stands (characters for a text). */
struct Node {
    std::string key;
    std::uint16_t type = 0;  // 1 text, 0 binary
    std::vector<std::uint8_t> value;
    std::uint16_t valueLength = 0;
    std::vector<Node> children;
};

/** UTF-8 to UTF-16LE code units; a byte that starts no valid sequence becomes U+FFFD. */
inline std::vector<std::uint16_t> utf16(std::string_view text)
{
    std::vector<std::uint16_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::uint32_t c = 0xFFFD;
        std::size_t n = 1;
        if (b < 0x80) {
            c = b;
        } else if ((b >> 5) == 6 && i + 1 < text.size()) {
            c = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            n = 2;
        } else if ((b >> 4) == 14 && i + 2 < text.size()) {
            c = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
            n = 3;
        } else if ((b >> 3) == 30 && i + 3 < text.size()) {
            c = ((b & 0x07u) << 18) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 12) |
                ((static_cast<unsigned char>(text[i + 2]) & 0x3Fu) << 6) | (static_cast<unsigned char>(text[i + 3]) & 0x3Fu);
            n = 4;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(std::uint16_t(0xD800 + (c >> 10)));
            out.push_back(std::uint16_t(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(std::uint16_t(c));
        }
        i += n;
    }
    return out;
}

inline void put16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    put16(out, std::uint16_t(v));
    put16(out, std::uint16_t(v >> 16));
}

/** A string entry: its text in UTF-16LE with the NUL, its length in characters with the NUL. */
inline Node text(std::string key, std::string_view value)
{
    Node n{std::move(key), 1, {}, 0, {}};
    for (std::uint16_t u : utf16(value))
        put16(n.value, u);
    put16(n.value, 0);
    n.valueLength = std::uint16_t(n.value.size() / 2);
    return n;
}

/** A binary value of `bytes`. */
inline Node binary(std::string key, std::vector<std::uint8_t> bytes)
{
    Node n{std::move(key), 0, std::move(bytes), 0, {}};
    n.valueLength = std::uint16_t(n.value.size());
    return n;
}

/** A node without a value that holds others (StringFileInfo, a string table, VarFileInfo). */
inline Node group(std::string key, std::vector<Node> children, std::uint16_t type = 1)
{
    return Node{std::move(key), type, {}, 0, std::move(children)};
}

/** The fixed part's thirteen words, signature and structure version included. */
struct Fixed {
    std::uint32_t signature = 0xFEEF04BD, structVersion = 0x00010000;
    std::uint32_t fileVersionMS = 0, fileVersionLS = 0, productVersionMS = 0, productVersionLS = 0;
    std::uint32_t fileFlagsMask = 0x3F, fileFlags = 0, fileOS = 0, fileType = 0, fileSubtype = 0;
    std::uint32_t fileDateMS = 0, fileDateLS = 0;
};

inline std::vector<std::uint8_t> fixedBytes(const Fixed& f)
{
    std::vector<std::uint8_t> out;
    for (std::uint32_t v : {f.signature, f.structVersion, f.fileVersionMS, f.fileVersionLS,
                            f.productVersionMS, f.productVersionLS, f.fileFlagsMask, f.fileFlags,
                            f.fileOS, f.fileType, f.fileSubtype, f.fileDateMS, f.fileDateLS})
        put32(out, v);
    return out;
}

inline void pad4(std::vector<std::uint8_t>& out)
{
    while (out.size() % 4)
        out.push_back(0);
}

/** Appends `node` at the end of `out`, aligned as the tree is, relative to the start of `out`. */
inline void write(const Node& node, std::vector<std::uint8_t>& out)
{
    pad4(out);
    const std::size_t start = out.size();
    put16(out, 0);
    put16(out, node.valueLength);
    put16(out, node.type);
    for (std::uint16_t u : utf16(node.key))
        put16(out, u);
    put16(out, 0);
    pad4(out);
    out.insert(out.end(), node.value.begin(), node.value.end());
    for (const Node& child : node.children)
        write(child, out);
    const std::size_t length = out.size() - start;
    out[start] = std::uint8_t(length);
    out[start + 1] = std::uint8_t(length >> 8);
}

inline std::vector<std::uint8_t> write(const Node& root)
{
    std::vector<std::uint8_t> out;
    write(root, out);
    pad4(out);
    return out;
}

/** One string table: its eight hex digits ("040904E4") and its entries, name and text. */
struct StringTable {
    std::string translation;
    std::vector<std::pair<std::string, std::string>> entries;
};

/**
 * A whole VS_VERSION_INFO tree: the fixed part (none when `fixed` is null), the string tables
 * under StringFileInfo and, when `translations` is not empty, VarFileInfo\Translation with
 * those (language, code page) pairs.
 */
inline std::vector<std::uint8_t> versionInfo(const Fixed* fixed, const std::vector<StringTable>& tables,
                                             const std::vector<std::pair<std::uint16_t, std::uint16_t>>& translations = {})
{
    Node root = binary("VS_VERSION_INFO", fixed ? fixedBytes(*fixed) : std::vector<std::uint8_t>{});
    if (!tables.empty()) {
        Node stringFileInfo = group("StringFileInfo", {});
        for (const auto& table : tables) {
            Node t = group(table.translation, {});
            for (const auto& [name, value] : table.entries)
                t.children.push_back(text(name, value));
            stringFileInfo.children.push_back(std::move(t));
        }
        root.children.push_back(std::move(stringFileInfo));
    }
    if (!translations.empty()) {
        std::vector<std::uint8_t> pairs;
        for (const auto& [language, codePage] : translations) {
            put16(pairs, language);
            put16(pairs, codePage);
        }
        root.children.push_back(group("VarFileInfo", {binary("Translation", std::move(pairs))}));
    }
    return write(root);
}

} // namespace versiontree
