// Builds the default data set from the small sources in data/ into the build folder.
#include "tools/lib/data_set.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkdata <data source folder> <output folder>\n");
        return 2;
    }
    return Tools::buildDefaultDataSet(argv[1], argv[2]) ? 0 : 1;
}
