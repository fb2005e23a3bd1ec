// Every host reference, tracked: what is still alive and which releases went wrong, so that a test
// that leaves a reference behind or gives one up twice fails instead of crashing or passing.
#ifndef HOST_LEDGER_H
#define HOST_LEDGER_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace host {

class Ledger {
 public:
  // Handles with at least one reference: strings, objects, arrays, folder items, dates, exceptions
  // pending for a program.
  std::size_t liveCount() const;
  std::vector<std::string> live() const;

  // Misuses seen so far: releases of dead or never-issued handles, dead handles passed to services.
  std::vector<std::string> faults() const;
  void clearFaults();

  // Empty when nothing is alive and no fault was seen; otherwise one line per problem.
  std::string problems() const;

  // Whether a released handle is described and its memory held back for a while (the default), so
  // that a late release of it is named as a double release instead of landing on a newer value.
  // That costs a description per release: a program that only runs a plug-in turns it off, once,
  // before the plug-in issues any handle. Leaks and releases of handles never issued are still
  // caught.
  void holdBackReleasedHandles(bool holdBack);

  // Called at once, on the thread that caused it, for every new fault (e.g. to fail a test there).
  void setFaultObserver(std::function<void(const std::string &fault)> observer);
};

Ledger &ledger();

}  // namespace host

#endif
