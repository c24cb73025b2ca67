#pragma once
// What a window test of the remote service sets up around the main window:
// the settings that lead to the fake remote service, and the station
// simulator's terminal as the serial adapter of a fake device tree.
#include <cstdlib>
#include <string>

#include "platform/MemoryKeyStore.h"
#include "tests/platform/FakeDeviceTree.h"
#include "tools/fake_remote/FakeRemoteProcess.h"
#include "tools/station_sim/SimulatorProcess.h"

namespace norvia::test {

// The fake service's address, reached directly whatever proxy the
// environment names; for the window's update manager, a server that is not there.
inline void UseTheFakeService(MemoryKeyStore& store, const FakeRemoteProcess& service) {
  ::unsetenv("http_proxy");
  store.WriteString("", "TessaroUrl", service.Url());
  store.WriteString("", "Url", "http://127.0.0.1:9/update/NorviaManager.xml");
}

// A USB serial adapter whose node is the simulator's terminal.
inline void ConnectTheStation(FakeDeviceTree& tree, const SimulatorProcess& station) {
  tree.AddUsbSerialPort("ttyUSB0", 2, {"0403", "6001", "A1B2C3"});
  tree.SetTtyNode("ttyUSB0", station.path().substr(std::string("/dev/").size()));
}

}  // namespace norvia::test
