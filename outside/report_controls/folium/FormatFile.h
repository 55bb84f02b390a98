#pragma once
// Report format files (kind FORM) and format parts (kind PART) in the tagged
// encoding (layout in README.md). Readers check every count, depth, size, id
// and picture against its limit and build into new objects, so a refused file
// leaves the caller's document untouched. Writers replace the file atomically.
// Plain functions, any thread.

#include "outside/report_controls/folium/ReportDocument.h"
#include "platform/core/Status.h"

#include <filesystem>
#include <string_view>

namespace folium {

platform::Status ParseFormat(std::string_view file, ReportDocument& document);
platform::Status ReadFormat(const std::filesystem::path& path, ReportDocument& document);
platform::Status WriteFormat(const std::filesystem::path& path, const ReportDocument& document);

struct ReportPart {
    std::vector<ReportFont> fonts;
    std::unique_ptr<ReportObject> object;
};

platform::Status ParsePart(std::string_view file, ReportPart& part);
platform::Status ReadPart(const std::filesystem::path& path, ReportPart& part);
// The object with its children and the fonts of the document it comes from.
platform::Status WritePart(const std::filesystem::path& path, const std::vector<ReportFont>& fonts,
                           const ReportObject& object);

}  // namespace folium
