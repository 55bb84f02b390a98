#pragma once
// Connects the events of the real study tabs (StudyPage) and image page strip
// (PageLable1) to the image panel's handlers. The connection lives until the
// control is destroyed or Unadvise is called with the cookie. UI thread only.

#include "platform/automation/EventSource.h"

class CPageLableCtrl;
class CStudyPageLableCtrl;
class ImagePanel;

platform::SinkCookie ConnectStudyPage(CStudyPageLableCtrl& studyPage, ImagePanel& panel);
platform::SinkCookie ConnectImagePages(CPageLableCtrl& pageLable1, ImagePanel& panel);
