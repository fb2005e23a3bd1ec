/*
 * Collects the exceptions raised on a thread and turns them into one C++ HostException. A caller
 * notes pendingMark() before a call and passes it to throwRaisedSince() afterwards, which takes
 * just the exceptions added in between. Those pending from before stay for whoever noted an
 * earlier mark.
 */
#include "host/exception.h"

#include <vector>

#include "host/object.h"
#include "pending_exceptions.h"

namespace host {
namespace {

// Freed when its thread ends; an exception nobody took still holds its reference, so the ledger shows it.
std::vector<ObjectHandle> &pending() {
  thread_local std::vector<ObjectHandle> raised;
  return raised;
}

RaisedException describe(ObjectHandle handle) {
  // Takes over the reference the list held, so it is given up when this function returns.
  Object exception = Object::adopt(handle);
  RaisedException raised;
  raised.className = exception.className();
  String message = exception.stringProperty("Message");
  // Falls back to the raw bytes when the message cannot be read as UTF-8 text; a nil message
  // leaves the field empty.
  if (!message.isNil()) raised.message = message.utf8().value_or(message.bytes());
  raised.errorNumber = exception.integerProperty("ErrorNumber");
  return raised;
}

std::vector<RaisedException> takeFrom(std::size_t mark) {
  std::vector<ObjectHandle> &all = pending();
  std::vector<ObjectHandle> taken(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end());
  // The list is cut before the references are adopted, so it never holds a handle already given
  // up. With 3 pending and a mark of 1, the last two are taken and the first stays.
  all.resize(mark);
  std::vector<RaisedException> raised;
  for (ObjectHandle handle : taken) raised.push_back(describe(handle));
  return raised;
}

std::string summary(const std::vector<RaisedException> &raised) {
  // Needs at least one exception; throwRaisedSince makes sure of that by comparing the size with
  // the mark.
  const RaisedException &first = raised.front();
  return first.className + ": " + first.message.value_or("(no message)");
}

}  // namespace

HostException::HostException(std::vector<RaisedException> raised)
    : std::runtime_error(summary(raised)), raised_(std::move(raised)) {}

std::vector<RaisedException> takePendingExceptions() { return takeFrom(0); }

namespace detail {

void addPendingException(ObjectHandle exception) { pending().push_back(exception); }

std::size_t pendingMark() { return pending().size(); }

void throwRaisedSince(std::size_t mark) {
  if (pending().size() > mark) throw HostException(takeFrom(mark));
}

}  // namespace detail
}  // namespace host
