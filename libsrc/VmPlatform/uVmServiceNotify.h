// Status messages to the service manager (systemd's notify protocol).
//
// When the program runs as a unit with Type=notify, systemd names a datagram socket in
// NOTIFY_SOCKET (a path, or "@name" for the abstract namespace); the program sends
// "READY=1" once it serves and "STOPPING=1" when it begins to stop. Outside such a
// unit NOTIFY_SOCKET is unset and nothing is sent.
#pragma once

#include <string_view>

namespace vm {

// Sends aState ("READY=1", "STOPPING=1", "STATUS=...") to the service manager. True
// when it was sent; false when NOTIFY_SOCKET is unset or the send failed. Never throws.
bool VmNotifyServiceManager(std::string_view aState) noexcept;

}  // namespace vm
