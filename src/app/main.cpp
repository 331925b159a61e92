/*
 * Hands app::run the arguments after the program name and exits with its result.
 */
#include <iostream>
#include <string>
#include <vector>

#include "app/app.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return app::run(args, std::cout, std::cerr);
}
