// Message slots between processes of one machine: Unix datagram sockets.
//
// A slot is a socket file "<runtime folder>/<name>.sock" (uVmRunLock.h names the
// folder and the file), mode 0600. One datagram is one message; messages keep their
// boundaries and their order. Reading never waits.
//
// Every message carries the sender's credentials (SO_PASSCRED): a message from a
// user other than the slot owner's own user or root is read, dropped and reported as
// such, never handed to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vm {

// Result codes of VmReadSlot.
enum TVmSlotReadResult : int {
  srOk = 0,           // a message was read; aSize holds its length
  srFailed = 2,       // the handle is not a slot, or the socket failed
  srEmpty = 3,        // no message waiting
  srBufferSmall = 4,  // aSize now holds the next message's length; nothing was read
  srReadFailed = 5,   // the message could not be read
  srDropped = 6       // a message was taken out and dropped: foreign sender or too large
};

// No message larger than this is handed out.
inline constexpr size_t kVmMaxSlotMessage = 1024 * 1024;

// The socket file of a slot name.
std::string VmSlotPath(const std::string& aName);

// Creates the slot and returns its handle, or -1 (the reason goes to the debug
// output). A socket file left by a process that ended is replaced; a slot that a
// living process serves is left alone (-1).
int VmMakeSlot(const std::string& aName);
// Closes the handle and removes the socket file it created.
void VmCloseSlot(int aHandle, const std::string& aName);

// Sends one message; false when nobody serves the slot or the send failed. A slot
// nobody serves is no fault and sends nothing to the debug output; other failures do.
bool VmWriteSlot(const std::string& aName, const void* aData, size_t aSize);

// Reads the next waiting message into aBuffer (aSize bytes large). aSenderUid, when
// given, receives the sender's user id (also for a dropped message).
int VmReadSlot(int aHandle, const std::string& aName, void* aBuffer, size_t& aSize, uint32_t* aSenderUid = nullptr);

}  // namespace vm
