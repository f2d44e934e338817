/*
 * Hands the whole program to app::run(); main returns 0 once that call returns.
 */
#include "app/run.hpp"

int main() { tarnvik::app::run(); }
