#include "intake/storage/DataSetBoundary.h"

#include "intake/storage/ReceivedFileWalk.h"
#include "platform/dicom/FileWalk.h"

namespace {

// Follows every element: items of a defined length are walked element by
// element, and pixel data of undefined length hold fragments at any depth.
class BoundaryWalk : public platform::FileWalkVisitor {
public:
    bool EntersItemsOfDefinedLength() const override { return true; }
    bool HoldsFragments(std::uint32_t tag, bool) const override { return tag == platform::kPixelDataTag; }
};

}  // namespace

bool EndsOnElementBoundary(const ReceivedObject& file)
{
    BoundaryWalk walk;
    return WalkReceivedFile(file, walk) == platform::FileWalkResult::Whole;
}
