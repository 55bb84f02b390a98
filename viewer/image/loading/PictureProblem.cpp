/*
 * Names a transfer syntax for display and builds message pairs about pictures that cannot be
 * shown: a full sentence plus a brief two-line form. The pair is stored on the image by
 * SetPictureProblem and read back by ProblemOf.
 */
#include "viewer/image/loading/PictureProblem.h"

#include "platform/dicom/DicomTags.h"
#include "platform/dicom/ElementHeader.h"
#include "viewer/image/CImageObject.h"

namespace {

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::string TransferSyntaxName(const std::string& uid)
{
    // An empty UID is treated like the three native syntaxes and named uncompressed.
    if (uid.empty() || uid == platform::kImplicitLittleSyntax || uid == platform::kExplicitLittleSyntax ||
        uid == platform::kExplicitBigSyntax)
        return "未压缩";
    if (uid == platform::kDeflatedSyntax)
        return "Deflate";
    if (uid == "1.2.840.10008.1.2.5")
        return "RLE";
    if (uid == "1.2.840.10008.1.2.4.80" || uid == "1.2.840.10008.1.2.4.81")
        return "JPEG-LS";
    if (StartsWith(uid, "1.2.840.10008.1.2.4.9"))
        return "JPEG 2000";
    if (StartsWith(uid, "1.2.840.10008.1.2.4.20"))
        return "HTJ2K";
    if (StartsWith(uid, "1.2.840.10008.1.2.4.10"))
        return "MPEG";
    // These two exact UIDs must be tested before the broader ".4.5" prefix so that they get the
    // lossless name.
    if (uid == "1.2.840.10008.1.2.4.57" || uid == "1.2.840.10008.1.2.4.70")
        return "无损 JPEG";
    if (StartsWith(uid, "1.2.840.10008.1.2.4.5"))
        return "JPEG";
    // Unknown UIDs are shown as the UID text itself.
    return uid;
}

PictureProblem CompressionNotShown(const std::string& uid)
{
    const std::string name = TransferSyntaxName(uid);
    return {"本机无法显示 " + name + " 压缩图象", name + "\n无法显示"};
}

PictureProblem FrameNotDecoded(const std::string& uid)
{
    const std::string name = TransferSyntaxName(uid);
    return {"图象解码失败（" + name + "）", name + "\n解码失败"};
}

PictureProblem NoPixelData() { return {"文件中没有图象数据", "没有图象"}; }

PictureProblem FileNotRead() { return {"图象文件无法读取", "无法读取"}; }

PictureProblem ProblemOf(const CImageObject& image)
{
    // A stored text takes precedence. Without one, the load-failed flag yields the file-not-read
    // pair, and otherwise an empty problem means the picture is fine.
    if (image.m_pictureProblem.empty())
        return (image.Flags() & kImageLoadFailed) ? FileNotRead() : PictureProblem{};
    return {image.m_pictureProblem, image.m_pictureProblemBrief};
}

void SetPictureProblem(CImageObject& image, PictureProblem problem)
{
    image.m_pictureProblem = std::move(problem.words);
    image.m_pictureProblemBrief = std::move(problem.brief);
}
