/*
 * Shows two lines of text for the send queue: how many jobs wait and, while one runs, its study
 * key and the files left. It reads the queue only when Refresh runs, so the text stays as it was
 * between calls.
 */
#include "report_server/store/SendQueueBox.h"

#include "report_server/store/SendQueue.h"

#include <QLabel>
#include <QVBoxLayout>

SendQueueBox::SendQueueBox(const SendQueue& queue, QWidget* parent)
    : QGroupBox(QStringLiteral("图象发送"), parent), m_queue(queue), m_jobs(new QLabel(this)),
      m_current(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_jobs);
    layout->addWidget(m_current);
    // Filled here, so the labels show the queue's state from construction on.
    Refresh();
}

QString SendQueueBox::JobsText() const
{
    return QStringLiteral("等待发送的任务: %1").arg(m_queue.JobCount());
}

QString SendQueueBox::CurrentText() const
{
    if (!m_queue.Sending())
        return QStringLiteral("当前没有发送");
    // The key is the job's ssid, not a study UID. The file that Tick has just handed to the send
    // control is already off the list, so it is not counted as left.
    return QStringLiteral("正在发送检查 %1, 剩余 %2 个文件").arg(m_queue.CurrentStudyKey()).arg(m_queue.FilesLeft());
}

void SendQueueBox::Refresh()
{
    m_jobs->setText(JobsText());
    m_current->setText(CurrentText());
}
