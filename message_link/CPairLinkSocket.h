#pragma once
// A client link: queues the hello at construction, connects asynchronously and
// reports connected, connect failed (posted) and closed to its owner; may record
// every message it receives into a file. Owned by the registry; control thread
// only. A link whose socket cannot even be created reports a connect failure.

#include "message_link/CPairConnection.h"

#include <cstdint>
#include <cstdio>
#include <string>

class CPairLinkSocket : public CPairConnection {
public:
    CPairLinkSocket(IPairOwner* owner, std::string title, std::string address, std::int32_t port);
    ~CPairLinkSocket() override;

    // Queues the hello and starts the connect; the outcome arrives as
    // LinkConnected or LinkConnectFailed, never inside this call.
    void Start(const std::string& hostName);

    const std::string& Title() const { return m_title; }  // GBK bytes
    const std::string& Address() const { return m_address; }
    bool Connected() const { return m_connected; }
    bool Closing() const { return m_closing; }
    void SetClosing(bool closing) { m_closing = closing; }

    // Recording of received messages. StartRecording is false when one is running
    // already or the file cannot be created (then nothing is recorded). A record
    // that cannot be written ends the recording there (logged; a torn last record
    // is skipped by the replay);
    // StopRecording is then false, as it is when closing the file fails.
    bool IsRecording() const { return m_recording != nullptr; }
    bool StartRecording(const std::string& path);
    bool StopRecording();

protected:
    bool MayPump() const override { return m_connected; }
    void Deliver(const pair_wire::MessageRecord& record) override;
    void OnConnect(int error) override;
    void OnClose(int error) override;

private:
    void PostConnectFailed();

    std::string m_title;
    std::string m_address;
    std::int32_t m_port;
    bool m_connected = false;
    bool m_closing = false;
    std::FILE* m_recording = nullptr;
    bool m_recordingFailed = false;
};
