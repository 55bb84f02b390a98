#pragma once
// The main window's group of the image store and send queue ("图象发送"): how many
// send jobs wait, the study being sent and how many of its files are left.
// Refreshed by the window's timer. UI thread only.

#include <QGroupBox>

class QLabel;
class SendQueue;

class SendQueueBox : public QGroupBox {
public:
    explicit SendQueueBox(const SendQueue& queue, QWidget* parent = nullptr);
    void Refresh();
    QString JobsText() const;
    QString CurrentText() const;

private:
    const SendQueue& m_queue;
    QLabel* m_jobs;
    QLabel* m_current;
};
