/*
 * Hands control straight to app_main, passing no command-line arguments.
 */
#include "lib/app_main.hpp"

int main() { torvek::app_main(); }
