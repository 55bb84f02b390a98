/*
 * Pure helpers over LibraryTree's image numbers, which double as node kinds. OtherImage flips a
 * root or folder between its closed and open image, as a click that expands or collapses it needs.
 * ClosedImage only moves toward closed, so applying it to a closed node leaves it closed.
 * IsFolderKind and IsTemplateLibrary sort a node by its image.
 */
#include "workstation/library/LibraryTree.h"

#include <algorithm>
#include <iterator>

int LibraryTree::OtherImage(int image)
{
    switch (image) {
    case kTemplateRoot: return kTemplateRootOpen;
    case kTemplateRootOpen: return kTemplateRoot;
    case kTemplateFolder: return kTemplateFolderOpen;
    case kTemplateFolderOpen: return kTemplateFolder;
    case kReportRoot: return kReportRootOpen;
    case kReportRootOpen: return kReportRoot;
    case kReportFolder: return kReportFolderOpen;
    case kReportFolderOpen: return kReportFolder;
    default: return image;
    }
}

int LibraryTree::ClosedImage(int image)
{
    switch (image) {
    case kTemplateRootOpen: return kTemplateRoot;
    case kTemplateFolderOpen: return kTemplateFolder;
    case kReportFolderOpen: return kReportFolder;
    case kReportRootOpen: return kReportRoot;
    default: return image;
    }
}

bool LibraryTree::IsFolderKind(int image)
{
    static constexpr int kFolders[] = {kTemplateRoot,   kTemplateRootOpen, kTemplateFolder, kTemplateFolderOpen,
                                       kReportRoot,     kReportRootOpen,   kReportFolder,   kReportFolderOpen};
    // Leaves (kTemplate, kStandardReport) and unknown images give false.
    return std::find(std::begin(kFolders), std::end(kFolders), image) != std::end(kFolders);
}

bool LibraryTree::IsTemplateLibrary(int image)
{
    // The template root, its folders and templates count; standard reports and everything of the
    // report library do not.
    return image == kTemplateRoot || image == kTemplateRootOpen || image == kTemplateFolder ||
           image == kTemplateFolderOpen || image == kTemplate;
}
