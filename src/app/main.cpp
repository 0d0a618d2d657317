#include "app/run.h"

int main(int argc, char** argv) { return ky::app::run(argc, argv); }
