/*
 * Checks the comparison, folding and hashing of module names as keys that ignore case. The table
 * holds pairs of keys with the sign expected from compareKeys, and demands that foldKey agrees on
 * which of them are equal. Further tests check that the order is transitive, that equal keys hash
 * alike, and that the ASCII upper-casing leaves other bytes alone.
 */
#include "platform/KeyCompare.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reduces a comparison to -1, 0 or 1, so that the table does not depend on how large a result
// compareKeys returns.
int sign(int v) { return (v > 0) - (v < 0); }

#ifdef _WIN32
constexpr bool kLocaleCollation = true;
#else
constexpr bool kLocaleCollation = false;
#endif

struct Pair {
    const char* name;
    std::string a, b;
    int expected; // sign of compareKeys(a, b)
};

class CompareKeysCases : public testing::TestWithParam<Pair> {};

// Asks in both directions: swapping the keys must flip the sign. Equality must also coincide with
// equal folded keys, or a search by folded key and the ordering would disagree.
TEST_P(CompareKeysCases, FoldsCaseAndOrdersConsistently)
{
    const auto& p = GetParam();
    EXPECT_EQ(sign(platform::compareKeys(p.a, p.b)), p.expected);
    EXPECT_EQ(sign(platform::compareKeys(p.b, p.a)), -p.expected);
    EXPECT_EQ(platform::foldKey(p.a) == platform::foldKey(p.b), p.expected == 0);
}

std::vector<Pair> cases()
{
    // Most orders follow from the folded bytes. LIB_A folds to lib_a, and at the fourth byte '_'
    // (0x5F) is below 'a' (0x61), hence -1; folding to upper case would turn that round. The
    // overlong form keeps its bytes, and 0xC0 is above '/' (0x2F), hence 1.
    std::vector<Pair> all{
        Pair{"ascii_case", "KERNEL32.DLL", "kernel32.dll", 0},
        Pair{"empty", "", "", 0},
        Pair{"prefix_is_less", "LIBC", "libc.so", -1},
        Pair{"latin1_case", "ÉCOLE", "école", 0},
        Pair{"greek_final_sigma", "ΣΟΦΊΑ", "σοφίας", -1},
        Pair{"greek_sigma_forms", "Σ", "ς", 0},
        Pair{"cyrillic_case", "БИБЛИОТЕКА", "библиотека", 0},
        Pair{"titlecase_digraph", "ǅ", "ǆ", 0},
        Pair{"ascii_then_unicode", "LIBÄ.SO", "libä.so", 0},
        Pair{"different_letters", "libä.so", "libö.so", -1},
        Pair{"invalid_bytes_as_they_stand", "lib\xfe", "lib\xff", -1},
        Pair{"invalid_bytes_equal", "A\xff", "a\xff", 0},
        Pair{"overlong_is_not_slash", "a\xc0\xaf", "a/", 1},
        Pair{"underscore_and_letters", "LIB_A", "liba", -1},
        Pair{"kelvin_sign_folds_to_ascii_k", "LIB\u212A.SO", "libk.so", 0},
        Pair{"kelvin_sign_after_shorter_ascii", "LIB", "lib\u212A", -1},
    };
    // Cases of the fold rule: Unicode's simple case folding, ordered by the folded bytes. The
    // locale collation of Windows neither folds the long s to s nor puts a cut sequence first.
    if (!kLocaleCollation) {
        all.push_back(Pair{"cut_sequence", "lib\xc3", "lib\xc3\xa9", -1});
        all.push_back(Pair{"long_s_folds_to_ascii_s", "LIB\u017F", "LIBS", 0});
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CompareKeysCases, testing::ValuesIn(cases()),
    [](const testing::TestParamInfo<Pair>& info) { return std::string(info.param.name); });

// Tries every triple of the 20 keys, cut sequences and other cases among them. A sort or a binary
// search relies on this: x <= y and y <= z must give x <= z.
TEST(CompareKeys, IsATotalOrderOverMixedKeys)
{
    const std::vector<std::string> keys = {"", "a", "A", "b", "Z", "_", "é", "É", "\xff", "ab", "aB", "ä", "Ω", "ω",
                                           "libc.so.6", "LIBC.SO.6", "libc.so", "\xc3", "\xc3\xa9x", "1"};
    for (const auto& x : keys) {
        EXPECT_EQ(platform::compareKeys(x, x), 0);
        for (const auto& y : keys) {
            for (const auto& z : keys) {
                if (platform::compareKeys(x, y) <= 0 && platform::compareKeys(y, z) <= 0) {
                    EXPECT_LE(platform::compareKeys(x, z), 0) << x << " " << y << " " << z;
                }
            }
        }
    }
}

TEST(UpperCaseAscii, ChangesOnlyAToZ)
{
    EXPECT_EQ(platform::upperCaseAscii("libé-ß_x64.so.1"), "LIBé-ß_X64.SO.1");
    // The explicit length 3 carries the NUL into the string; from a plain literal it would end
    // after the first letter.
    EXPECT_EQ(platform::upperCaseAscii(std::string("a\0b", 3)), std::string("A\0B", 3));
}

} // namespace

TEST(HashFoldedKey, EqualKeysHashEqual)
{
    for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{
             {"KERNEL32.DLL", "kernel32.dll"}, {"ÉCOLE", "école"}, {"Σ", "ς"}, {"A\xff", "a\xff"}, {"", ""}, {"LIB\u212A", "libk"}})
        EXPECT_EQ(platform::hashFoldedKey(a), platform::hashFoldedKey(b)) << a;
    // Unequal keys may collide in a hash in general; this pair just shows that the text enters
    // into it.
    EXPECT_NE(platform::hashFoldedKey("libc.so.6"), platform::hashFoldedKey("libm.so.6"));
}
