/*
 * Keeps a control's studies and the handle-table entries that name its studies and images. The
 * table entries carry no-op deleters, so ownership stays here and in the stacks. m_imageHandles
 * maps each live image to its handle so that DeleteImage can free the handle before unlinking the
 * image. Lookups check the entry's owner, so handles from other controls resolve to null.
 */
#include "viewer/controls/StudyModel.h"

#include "viewer/image/CImageObject.h"

#include <algorithm>

namespace {
using platform::Handle;
using platform::HandleKind;
using platform::HandleTable;

// The table holds studies and images without owning them: the model and the
// stacks do; handles are freed before the objects go.
template <class T> std::shared_ptr<T> Unowned(T* object)
{
    // The no-op deleter means that freeing a table entry never deletes the study or the image.
    return std::shared_ptr<T>(object, [](T*) {});
}
}  // namespace

StudyModel::StudyModel(platform::HandleOwner owner) : m_owner(owner) {}

StudyModel::~StudyModel()
{
    for (auto& study : m_studies) {
        // Each slot is cleared by calling DeleteImage on its head until Unlink returns null.
        for (CImageObject*& head : study->series)
            while (head)
                head = DeleteImage(head);
        HandleTable::Instance().Free(study->handle, HandleKind::Study);
    }
}

StudyHandle* StudyModel::NewStudy()
{
    auto study = std::make_unique<StudyHandle>();
    study->handle = HandleTable::Instance().Add(HandleKind::Study, Unowned(study.get()), m_owner);
    // When the handle fails, the study is destroyed when study goes out of scope and is never
    // listed.
    if (!study->handle)
        return nullptr;
    m_studies.push_back(std::move(study));
    return m_studies.back().get();
}

StudyHandle* StudyModel::FindStudy(Handle handle) const
{
    // The owner check comes first, so a live handle that belongs to another control still resolves
    // to null.
    if (!handle || HandleTable::Instance().FindOwner(handle) != std::optional<platform::HandleOwner>(m_owner))
        return nullptr;
    return HandleTable::Instance().Find<StudyHandle>(handle, HandleKind::Study).get();
}

void StudyModel::RemoveStudy(StudyHandle* study)
{
    auto it = std::find_if(m_studies.begin(), m_studies.end(), [study](const auto& s) { return s.get() == study; });
    if (it == m_studies.end())
        return;
    // Every image still in the study is deleted here as well, before the study's handle is freed.
    for (CImageObject*& head : study->series)
        while (head)
            head = DeleteImage(head);
    HandleTable::Instance().Free(study->handle, HandleKind::Study);
    m_studies.erase(it);
}

CImageObject* StudyModel::NewImage(const std::string& path)
{
    auto* image = new CImageObject(path);
    const Handle handle = HandleTable::Instance().Add(HandleKind::Image, Unowned(image), m_owner);
    // The image is deleted at once, so it never exists without a handle.
    if (!handle) {
        delete image;
        return nullptr;
    }
    m_imageHandles[image] = handle;
    return image;
}

CImageObject* StudyModel::FindImage(Handle handle) const
{
    if (!handle || HandleTable::Instance().FindOwner(handle) != std::optional<platform::HandleOwner>(m_owner))
        return nullptr;
    return HandleTable::Instance().Find<CImageObject>(handle, HandleKind::Image).get();
}

Handle StudyModel::HandleOf(const CImageObject* image) const
{
    auto it = m_imageHandles.find(image);
    return it == m_imageHandles.end() ? 0 : it->second;
}

CImageObject* StudyModel::DeleteImage(CImageObject* image)
{
    if (!image)
        return nullptr;
    auto it = m_imageHandles.find(image);
    // An image with no recorded handle is still unlinked.
    if (it != m_imageHandles.end()) {
        HandleTable::Instance().Free(it->second, HandleKind::Image);
        m_imageHandles.erase(it);
    }
    return image->Unlink();
}

CImageObject* StudyModel::FindById(const std::string& id) const
{
    // Stays null, so null is returned when no ID matches.
    CImageObject* found = nullptr;
    for (const auto& study : m_studies) {
        for (CImageObject* head : study->series)
            for (CImageObject* image = head; image; image = image->GetNext())
                if (image->m_sopInstanceUid == id)
                    return image;
    }
    return found;
}

CImageObject* StudyModel::NextOf(CImageObject* image)
{
    return image->GetNext();
}
