/*
 * Passes the command line and the standard streams to standby::Run and exits with its result.
 */
#include <iostream>

#include "standby/Standby.h"

int main(int argc, char** argv) {
  return standby::Run(argc, argv, std::cout, std::cerr);
}
