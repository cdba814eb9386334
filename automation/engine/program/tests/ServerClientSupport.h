// What the program tests need to talk to a server they started: connect once it listens,
// and wait for a job's event.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "WsTestClient.h"
#include "uQvJsonDocument.h"

namespace qfatest {

// Connects until the server listens (or the limit passes).
inline bool OpenWhenListening(qa_test::TWsTestClient& aClient, uint16_t aPort) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    if (aClient.Open(aPort)) return true;
    aClient.Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Reads messages until an event of that name for the job comes; null when none does
// within a generous limit (or the connection ends).
inline qv::TJsonValuePtr WaitForEvent(qa_test::TWsTestClient& aClient, const std::string& aEvent, int aJobId) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return nullptr;
    // One wait for the whole frame: a short limit could cut a frame that a loaded
    // machine sends slowly, and what is left of it would be read as the next frame.
    const auto frame = aClient.ReadFrame(static_cast<int>(left.count()));
    if (!frame) return nullptr;
    if (frame->Opcode != 1) continue;
    qv::TJsonValuePtr message = qv::ParseJson(frame->Payload);
    const qv::TJsonValue* event = message->Find("event");
    const qv::TJsonValue* job = message->Find("jobId");
    if (event && event->Text() == aEvent && job && job->Text() == std::to_string(aJobId)) return message;
  }
}

}  // namespace qfatest
