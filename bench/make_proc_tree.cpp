// Writes a synthetic proc tree and prints its root: make_proc_tree [processes [modules [files]]].
#include "ProcTreeGenerator.h"

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv)
{
    // An argument left out keeps the shape's own default, and the check below covers defaults and
    // arguments alike.
    bench::ProcTreeShape shape;
    if (argc > 1)
        shape.processes = std::atoi(argv[1]);
    if (argc > 2)
        shape.modulesPerProcess = std::atoi(argv[2]);
    if (argc > 3)
        shape.distinctFiles = std::atoi(argv[3]);
    // atoi turns text that is no number into 0, which is refused here. 10 modules with 9 files
    // fail too, as do 4 modules with 7 files.
    if (shape.processes <= 0 || shape.modulesPerProcess <= 0 || shape.distinctFiles < shape.modulesPerProcess
        || shape.distinctFiles < 8) {
        std::cerr << "make_proc_tree: want processes > 0, modules > 0 and files >= max(modules, 8)\n";
        return 2;
    }
    try {
        std::cout << bench::makeProcTree(shape).string() << "\n";
    } catch (const std::exception& e) {
        std::cerr << "make_proc_tree: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
