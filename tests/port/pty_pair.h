#pragma once
// A pseudo-terminal pair for the port tests: the port opens the slave by its path, the
// test plays the far end on the master.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace chipfeed::port::test {

class TPtyPair {
 public:
  TPtyPair();
  ~TPtyPair();
  TPtyPair(const TPtyPair&) = delete;
  TPtyPair& operator=(const TPtyPair&) = delete;

  const std::string& SlavePath() const { return m_slavePath; }
  // The test's own descriptor of the slave, for looking at the terminal settings.
  int Slave() const { return m_slave; }
  int Master() const { return m_master; }
  // The far end goes away: the slave hangs up.
  void CloseMaster();

  // Writes every byte, waiting for room at most `timeout` in all; false when it ran out.
  bool WriteMaster(const void* data, std::size_t size, std::chrono::milliseconds timeout);
  bool WriteMaster(const std::vector<std::uint8_t>& data, std::chrono::milliseconds timeout) {
    return WriteMaster(data.data(), data.size(), timeout);
  }
  // Reads until `size` bytes came or `timeout` ran out; returns what came.
  std::vector<std::uint8_t> ReadMaster(std::size_t size, std::chrono::milliseconds timeout);
  // Writes filler bytes on the test's own slave descriptor until the device has taken
  // nothing more for `quiet`: from then on the far end holds back everything the port
  // writes until it reads. Returns how many filler bytes went in.
  std::size_t FillSlaveOutput(std::uint8_t filler, std::chrono::milliseconds quiet);
  // True when nothing arrives at the master for `quiet`.
  bool MasterStaysQuiet(std::chrono::milliseconds quiet);

 private:
  int m_master = -1;
  int m_slave = -1;
  std::string m_slavePath;
};

}  // namespace chipfeed::port::test
