#include "app/run.h"

int main(int argc, char** argv) {
    return mirrowvale::app::run(argc, argv);
}
