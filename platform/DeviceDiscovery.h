#pragma once
// Discovery of the disks' mounted volumes and of the serial ports.
//
// Both queries read the kernel's device tree (/sys) and the mount table
// (/proc/self/mountinfo) under a root folder, "/" in the program and a fake
// tree in the tests. Disks, partitions and mounts are linked by the device
// tree's own structure (a partition is a folder of its disk, a mount names its
// device by major:minor), never by comparing names.
//
// The records keep the fields that the device watch and the rules below rely
// on. Windows-style identifiers are synthesised from the USB and SCSI
// attributes so that the maker's devices are recognised by the same texts:
//   disk:   USBSTOR\DISK&VEN_<vendor>&PROD_<model>&REV_<rev>\<serial>
//   serial: USB\VID_<vid>&PID_<pid>\<serial>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace norvia {

// One mounted volume: a partition, or a disk written without a partition
// table, with the disk it lies on.
struct sDiskPartition {
  std::string Drive;          // the volume's root: its mount point followed by '/'
  std::string PartitionId;    // device node of the volume, e.g. /dev/sdb1
  std::uint32_t VolumeSerial = 0;  // FAT/exFAT/NTFS volume serial; 0 when unknown
  std::string PhysicalDrive;  // device node of the disk, e.g. /dev/sdb
  std::int32_t DiskIndex = -1;  // position of the disk among the listed disks
  std::string InterfaceType;  // "USB", "IDE" (ATA), "SCSI", or the bus name upper-cased
  std::string Model;          // the disk's model text
  std::string PNPDeviceID;    // synthesised identifier, see above
};

constexpr std::size_t kMaxDiskPartitions = 16;

struct sDiskPartitions {
  // At most kMaxDiskPartitions, ordered by disk and partition number.
  std::vector<sDiskPartition> Items;
};

// One serial port.
struct sComPort {
  std::string InstanceName;  // USB\VID_xxxx&PID_xxxx\<serial>, or the device's sysfs path
  std::string PortName;      // device node, e.g. /dev/ttyUSB0
};

constexpr std::size_t kMaxComPorts = 64;

struct sComPorts {
  // At most kMaxComPorts, in natural order of the port names.
  std::vector<sComPort> Items;
};

// Lists the mounted volumes of the machine's disks (devices without hardware
// behind them, such as loop devices, are left out). False when the device tree
// or the mount table cannot be read at all; a device that vanishes while it is
// read is simply not listed.
bool QueryDiskPartitions(sDiskPartitions& result, const std::filesystem::path& root = "/");

// Lists the serial ports: USB serial adapters (ttyUSB*), USB modems (ttyACM*)
// and the on-board ports (ttyS*) that have a UART behind them. False when the
// tty class cannot be read.
bool QueryComPorts(sComPorts& result, const std::filesystem::path& root = "/");

// True for the volumes of the maker's memory-card device, which is never
// offered as a stick.
bool IsCardReaderDisk(const sDiskPartition& partition);

// True for the maker's USB serial device that must not be offered as the
// station's port.
bool IsExcludedComPort(const sComPort& port);

}  // namespace norvia
