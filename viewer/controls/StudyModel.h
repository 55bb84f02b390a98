#pragma once
// The open studies of one view control and the handles that name them and their
// images. A study (`StudyHandle`) owns its series array: one slot per series,
// each the first image of a stack or null. Studies and images are entries of the
// process-wide handle table (kinds Study and Image) owned by the control, so an
// unknown, stale or another control's handle resolves to null and is never
// dereferenced. Images are deleted only through DeleteImage, which frees the
// handle first. User-interface thread; stack links are changed by callers that
// hold ImageLock() while workers may walk them.

#include "platform/handles/HandleTable.h"
#include "viewer/image/loading/WorkerCounters.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CImageObject;

struct StudyHandle {
    SeriesArray series;
    platform::Handle handle = 0;
};

class StudyModel {
public:
    explicit StudyModel(platform::HandleOwner owner);
    ~StudyModel();
    StudyModel(const StudyModel&) = delete;
    StudyModel& operator=(const StudyModel&) = delete;

    // A new empty study at the end of the list; null when no handle could be made.
    StudyHandle* NewStudy();
    StudyHandle* FindStudy(platform::Handle handle) const;
    // Removes an empty study from the list and frees it.
    void RemoveStudy(StudyHandle* study);
    const std::vector<std::unique_ptr<StudyHandle>>& Studies() const { return m_studies; }

    // A new image for the file with its handle; null when no handle could be made.
    CImageObject* NewImage(const std::string& path);
    CImageObject* FindImage(platform::Handle handle) const;
    platform::Handle HandleOf(const CImageObject* image) const;
    // Frees the image's handle, takes it out of its stack and deletes it; returns
    // what CImageObject::Unlink returns.
    CImageObject* DeleteImage(CImageObject* image);

    // The first image, in list, slot and stack order, whose ID equals id exactly.
    CImageObject* FindById(const std::string& id) const;
    // Every image of every study, in that order.
    template <class F> void ForEachImage(F&& f) const
    {
        for (const auto& study : m_studies)
            for (CImageObject* head : study->series)
                for (CImageObject* image = head; image; image = NextOf(image))
                    f(*study, image);
    }
    int ImageCount() const { return int(m_imageHandles.size()); }

private:
    static CImageObject* NextOf(CImageObject* image);

    platform::HandleOwner m_owner;
    std::vector<std::unique_ptr<StudyHandle>> m_studies;
    std::unordered_map<const CImageObject*, platform::Handle> m_imageHandles;
};
