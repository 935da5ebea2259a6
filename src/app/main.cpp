/*
 * Applies the memory-page preference before the application starts running.
 */
#include "app/run.h"
#include "platform/memory_tuning.h"

int main(int argc, char** argv) {
    mirrowvale::platform::prefer_large_memory_pages(argv);
    return mirrowvale::app::run(argc, argv);
}
