// Builds the default data set that the program reads, from the sources in data/.
#pragma once

namespace Tools {
bool buildDefaultDataSet(const char* sourceFolder, const char* outputFolder);
}
