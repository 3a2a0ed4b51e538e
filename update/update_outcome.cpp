/*
 * Renders one differing file as a line of the run's closing reason.
 */
#include "update/update_outcome.h"

std::string describe(const DifferingFile& file) {
    switch (file.why) {
        case DifferingFile::Why::Missing:
            return file.name + " (missing)";
        case DifferingFile::Why::Digest:
            return file.name + " (digest)";
        case DifferingFile::Why::Rejected:
            // Falls to the last return, which also covers any value outside the enumerators.
            break;
    }
    return file.name + " (download rejected)";
}
