#pragma once
// The view control's texts at its automation boundary: the image objects keep
// GBK, hosts pass UTF-16; a text that does not convert becomes empty. Any thread.

#include "platform/text/GbkCodec.h"

#include <QString>

#include <string>

namespace view_text {

inline QString FromGbk(const std::string& gbk)
{
    return platform::GbkToQString(gbk).value_or(QString());
}

inline std::string ToGbk(const QString& text)
{
    return platform::QStringToGbk(text).value_or(std::string());
}

}  // namespace view_text
