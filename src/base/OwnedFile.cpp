#include "OwnedFile.h"

namespace korvani {

OwnedFile::~OwnedFile()
{
    std::error_code ignored;  // already gone, or never made
    if (!path_.empty())
        std::filesystem::remove(path_, ignored);
}

} // namespace korvani
