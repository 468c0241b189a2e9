// The reader of outside files (device calendars, address-book cards): a
// program apart from Daymark, started by it for each file with bounds on
// its time and memory (platform/kits/ReaderProcess.h).
#include "platform/kits/ReaderProcess.h"

int main(int argc, char** argv)
{
    return daymark::readerMain(argc, argv);
}
