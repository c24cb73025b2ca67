/*
 * Builds fake sysfs and proc trees under a temporary folder with FakeDeviceTree, runs
 * QueryDiskPartitions and QueryComPorts against that root, and checks each listed volume and
 * serial port field by field. BuildDisks is the shared machine: the listing test, the locale test
 * and the util-linux test all read it. ExpectAgreesWithUtilLinux points lsblk (--sysroot) and
 * findmnt (-F) at the same root, so one helper judges both the fake tree and the real system. The
 * last tests cover failure on an empty root, the list caps and the natural order the port list
 * relies on.
 */
#include "platform/DeviceDiscovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "platform/SysfsTree.h"
#include "tests/platform/FakeDeviceTree.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"
#include "tests/support/TurkishLocale.h"

namespace norvia {
namespace {

using test::FakeDeviceTree;
using test::TempDir;
using ::testing::Contains;

// Shared by sdb, the vanishing sdh and every disk of the cap test; the SCSI fields keep trailing
// blanks, so the expected model "Cruzer Blade" shows that padding is trimmed.
const FakeDeviceTree::UsbIds kStickUsb{"0781", "5567", "4C530001"};
const FakeDeviceTree::ScsiIds kStickScsi{"SanDisk ", "Cruzer Blade    ", "1.00"};

// A machine with every kind of disk and mount that the discovery must tell apart.
void BuildDisks(FakeDeviceTree& tree) {
  // A loop device has no hardware behind it, so its mounted snap is absent from the expected list.
  tree.AddLoopDisk("loop0", "7:0");  // no hardware: never listed
  tree.Mount("7:0", "/snap/core/1");

  tree.AddSataDisk("sda", "8:0", 1, {"ATA     ", "WDC WD10EZEX-08W", "1A01"});
  // sda1 is never mounted, so only sda2 is listed for this disk.
  tree.AddPartition("sda", "sda1", 1, "8:1");
  tree.AddPartition("sda", "sda2", 2, "8:2");
  tree.Mount("8:2", "/home");

  // One partition, a mount point with a space, a FAT volume serial.
  tree.AddUsbDisk("sdb", "8:16", 2, kStickUsb, kStickScsi);
  tree.AddPartition("sdb", "sdb1", 1, "8:17");
  // Mount points are written in mountinfo's octal escapes: \040 is a space, so the drive becomes
  // "/media/user/MY STICK/".
  tree.Mount("8:17", "/media/user/MY\\040STICK");
  // A FAT serial "1A2B-3C4D" reads, without its dash, as 0x1A2B3C4D.
  tree.AddVolumeUuid("sdb1", "1A2B-3C4D");

  // Two partitions (listed in partition order, not name order), NTFS serial,
  // a backslash in a mount point.
  tree.AddUsbDisk("sdc", "8:32", 3, {"090c", "1000", "AA00000000000489"}, {"SMI", "USB DISK", "1100"});
  // Added before sdc2, yet sdc2 is expected first: ordering is by partition number (2 before 10),
  // not by name or insertion.
  tree.AddPartition("sdc", "sdc10", 10, "8:42");
  tree.AddPartition("sdc", "sdc2", 2, "8:34");
  tree.Mount("8:42", "/media/user/TEN");
  // \134 is the escaped backslash, giving the drive "/media/user/B\x/".
  tree.Mount("8:34", "/media/user/B\\134x");
  // Of a 16-digit NTFS serial only the low eight hex digits survive: 5E4A1C8B4A1C6287 gives
  // 0x4A1C6287.
  tree.AddVolumeUuid("sdc2", "5E4A1C8B4A1C6287");

  // A file system written across the whole disk; no USB serial number.
  tree.AddUsbDisk("sdd", "8:48", 4, {"abcd", "1234", ""}, {"Generic", "Flash Disk", "8.07"});
  // No partitions, so the whole disk is the volume; with an empty USB serial the PNP id ends in
  // "1-4" instead.
  tree.Mount("8:48", "/media/user/WHOLE");

  // A partition that is not mounted.
  tree.AddUsbDisk("sde", "8:64", 5, {"0951", "1666", "E0D55EA5"}, {"Kingston", "DataTraveler 3.0", "PMAP"});
  // sde lists nothing but still takes disk index 4, which is why sdf is expected at index 5.
  tree.AddPartition("sde", "sde1", 1, "8:65");

  // The maker's memory-card device.
  tree.AddUsbDisk("sdf", "8:80", 6, {"1d6b", "0104", "RVK001"}, {"QUILLMAR", "RVK MMC", "0001"});
  tree.AddPartition("sdf", "sdf1", 1, "8:81");
  tree.Mount("8:81", "/media/user/RVK");

  // The same volume mounted twice, after a mount of one of its folders.
  tree.AddUsbDisk("sdg", "8:96", 7, {"0781", "5581", "SERIAL,G&X"}, {"SanDisk", "Ultra", "1.00"});
  tree.AddPartition("sdg", "sdg1", 1, "8:97");
  // This first mount shows only the /Backups folder; the expected drive is TWICE, the first mount
  // whose file-system root is "/".
  tree.Mount("8:97", "/mnt/folder", "/Backups");
  tree.Mount("8:97", "/media/user/TWICE");
  tree.Mount("8:97", "/mnt/again");

  // Vanishes between the listing of /sys/block and the reading of its folder.
  tree.AddUsbDisk("sdh", "8:112", 8, {"0781", "5567", "GONE"}, kStickScsi);
  tree.AddPartition("sdh", "sdh1", 1, "8:113");
  tree.Mount("8:113", "/media/user/GONE");
  // Its sysfs folder is gone when read, so it must be skipped without failing the whole query.
  tree.VanishDisk("sdh");
}

struct ExpectedVolume {
  const char* drive;
  const char* partition;
  const char* physical;
  int disk_index;
  const char* interface;
  const char* model;
  const char* pnp;
  std::uint32_t serial;
  bool card_reader;
};

// The expected order is disk order then partition order; a SATA disk reports interface "IDE", and
// PNP ids are upper-cased with blanks and the characters ',' and '&' of a serial turned into '_'
// ("SERIAL,G&X" becomes SERIAL_G_X).
TEST(DeviceDiscovery, ListsMountedVolumesOfRealDisks) {
  TempDir dir;
  FakeDeviceTree tree(dir.path());
  BuildDisks(tree);

  const ExpectedVolume expected[] = {
      {"/home/", "/dev/sda2", "/dev/sda", 0, "IDE", "WDC WD10EZEX-08W",
       "IDE\\DISK&VEN_ATA&PROD_WDC_WD10EZEX-08W&REV_1A01\\", 0, false},
      {"/media/user/MY STICK/", "/dev/sdb1", "/dev/sdb", 1, "USB", "Cruzer Blade",
       "USBSTOR\\DISK&VEN_SANDISK&PROD_CRUZER_BLADE&REV_1.00\\4C530001", 0x1A2B3C4D, false},
      {"/media/user/B\\x/", "/dev/sdc2", "/dev/sdc", 2, "USB", "USB DISK",
       "USBSTOR\\DISK&VEN_SMI&PROD_USB_DISK&REV_1100\\AA00000000000489", 0x4A1C6287, false},
      {"/media/user/TEN/", "/dev/sdc10", "/dev/sdc", 2, "USB", "USB DISK",
       "USBSTOR\\DISK&VEN_SMI&PROD_USB_DISK&REV_1100\\AA00000000000489", 0, false},
      {"/media/user/WHOLE/", "/dev/sdd", "/dev/sdd", 3, "USB", "Flash Disk",
       "USBSTOR\\DISK&VEN_GENERIC&PROD_FLASH_DISK&REV_8.07\\1-4", 0, false},
      {"/media/user/RVK/", "/dev/sdf1", "/dev/sdf", 5, "USB", "RVK MMC",
       "USBSTOR\\DISK&VEN_QUILLMAR&PROD_RVK_MMC&REV_0001\\RVK001", 0, true},
      {"/media/user/TWICE/", "/dev/sdg1", "/dev/sdg", 6, "USB", "Ultra",
       "USBSTOR\\DISK&VEN_SANDISK&PROD_ULTRA&REV_1.00\\SERIAL_G_X", 0, false},
  };

  sDiskPartitions result;
  ASSERT_TRUE(QueryDiskPartitions(result, dir.path()));
  ASSERT_EQ(result.Items.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const ExpectedVolume& want = expected[i];
    const sDiskPartition& got = result.Items[i];
    SCOPED_TRACE(want.partition);
    EXPECT_EQ(got.Drive, want.drive);
    EXPECT_EQ(got.PartitionId, want.partition);
    EXPECT_EQ(got.PhysicalDrive, want.physical);
    EXPECT_EQ(got.DiskIndex, want.disk_index);
    EXPECT_EQ(got.InterfaceType, want.interface);
    EXPECT_EQ(got.Model, want.model);
    EXPECT_EQ(got.PNPDeviceID, want.pnp);
    EXPECT_EQ(got.VolumeSerial, want.serial);
    EXPECT_EQ(IsCardReaderDisk(got), want.card_reader);
  }
}

// Identifiers are cased in ASCII: a Turkish desktop gets the same ones, and
// the maker's card reader is still told from a stick.
TEST(DeviceDiscovery, IdentifiersAreTheSameWhateverTheLocale) {
  TempDir dir;
  FakeDeviceTree tree(dir.path());
  BuildDisks(tree);
  sDiskPartitions plain, turkish_result;
  ASSERT_TRUE(QueryDiskPartitions(plain, dir.path()));
  std::vector<bool> card_readers;
  {
    test::TurkishLocale turkish;
    if (!turkish.Available()) GTEST_SKIP() << turkish.Reason();
    ASSERT_TRUE(QueryDiskPartitions(turkish_result, dir.path()));
    for (const sDiskPartition& partition : turkish_result.Items) card_readers.push_back(IsCardReaderDisk(partition));
  }
  ASSERT_EQ(turkish_result.Items.size(), plain.Items.size());
  for (std::size_t i = 0; i < plain.Items.size(); ++i) {
    SCOPED_TRACE(plain.Items[i].PartitionId);
    EXPECT_EQ(turkish_result.Items[i].PNPDeviceID, plain.Items[i].PNPDeviceID);
    EXPECT_EQ(card_readers[i], IsCardReaderDisk(plain.Items[i]));
  }
}

// The rule ignores case in both fields, requires the USB interface and the maker's RVK product;
// the same maker with another product is not a card reader.
TEST(DeviceDiscovery, CardReaderRuleNeedsUsbAndTheMakersProduct) {
  sDiskPartition sd;
  sd.InterfaceType = "usb";
  sd.PNPDeviceID = "usbstor\\disk&ven_quillmar&prod_rvk_sdcard&rev_0001\\x";
  EXPECT_TRUE(IsCardReaderDisk(sd));
  sd.InterfaceType = "SCSI";
  EXPECT_FALSE(IsCardReaderDisk(sd));
  sd.InterfaceType = "USB";
  sd.PNPDeviceID = "USBSTOR\\DISK&VEN_QUILLMAR&PROD_STICK&REV_0001\\X";
  EXPECT_FALSE(IsCardReaderDisk(sd));
}

// ----- util-linux reading the same tree -----

// Runs a command and returns its standard output; empty when it failed.
std::string Run(const std::string& command) {
  std::string output;
  return test::RunCommand(command, &output) == 0 ? output : std::string();
}

using Row = std::map<std::string, std::string>;

// Parses the KEY="value" lines of `lsblk -P` / `findmnt -P`, undoing their \xNN escapes.
std::vector<Row> ParsePairs(const std::string& output) {
  // Each line of -P output becomes one row; an empty output gives no rows, which the caller
  // asserts against.
  std::vector<Row> rows;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    Row row;
    std::size_t at = 0;
    while ((at = line.find("=\"", at)) != std::string::npos) {
      // The key is the word between the previous space and the =" found.
      std::size_t key_start = line.rfind(' ', at);
      key_start = key_start == std::string::npos ? 0 : key_start + 1;
      std::string key = line.substr(key_start, at - key_start), value;
      std::size_t i = at + 2;
      for (; i < line.size() && line[i] != '"'; ++i) {
        // i + 3 < size ensures both hex digits exist before the closing quote; lsblk writes a
        // newline between several mount points as \x0a, which this turns back into a real line
        // break for Lines.
        if (line[i] == '\\' && i + 3 < line.size() && line[i + 1] == 'x') {
          value += static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16));
          i += 3;
        } else {
          value += line[i];
        }
      }
      row[key] = value;
      // Resumes the search just past the value's closing quote.
      at = i + 1;
    }
    rows.push_back(row);
  }
  return rows;
}

// lsblk's MODEL keeps the blanks sysfs pads it with; ours has none, so only trailing spaces are
// removed before comparing.
std::string Trim(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The mount point of a drive root: without the trailing separator, but "/" stays.
std::string MountPointOf(const std::string& drive) {
  // "/home/" becomes "/home", while the root drive "/" is left as it is.
  return drive.size() > 1 && drive.ends_with('/') ? drive.substr(0, drive.size() - 1) : drive;
}

// Checks our volumes against lsblk's view of the same tree: the same mounted
// disks and partitions, each of our drives among lsblk's mount points, the
// disk's transport and model; and each drive against findmnt's first mount of
// the volume's whole file system.
void ExpectAgreesWithUtilLinux(const std::filesystem::path& root, const sDiskPartitions& ours) {
  // Each row is keyed by KNAME so that a partition can reach its parent disk through PKNAME.
  std::vector<Row> rows = ParsePairs(Run("lsblk --sysroot " + test::Quoted(root) +
                                         " -P -o KNAME,PKNAME,TYPE,MAJ:MIN,MOUNTPOINTS,MODEL,TRAN"));
  ASSERT_FALSE(rows.empty()) << "lsblk read nothing under " << root;
  std::map<std::string, Row> by_name;
  for (const Row& row : rows) by_name[row.at("KNAME")] = row;
  std::vector<Row> mounts = ParsePairs(
      Run("findmnt -F " + test::Quoted(root / "proc/self/mountinfo") + " -P -o MAJ:MIN,TARGET,FSROOT"));

  std::size_t mounted_disk_volumes = 0;
  for (const Row& row : rows) {
    // Loop devices have their own TYPE, so this count matches our rule of listing hardware disks
    // only.
    bool on_hardware_disk = row.at("TYPE") == "disk" || row.at("TYPE") == "part";
    if (on_hardware_disk && !row.at("MOUNTPOINTS").empty()) ++mounted_disk_volumes;
  }
  EXPECT_EQ(ours.Items.size(), mounted_disk_volumes);

  for (const sDiskPartition& volume : ours.Items) {
    SCOPED_TRACE(volume.PartitionId);
    std::string name = std::filesystem::path(volume.PartitionId).filename();
    // Every volume we report must be one lsblk also knows.
    ASSERT_TRUE(by_name.count(name));
    const Row& row = by_name[name];
    std::string mount_point = MountPointOf(volume.Drive);
    EXPECT_THAT(Lines(row.at("MOUNTPOINTS")), Contains(mount_point));
    const Row& disk = row.at("TYPE") == "part" ? by_name[row.at("PKNAME")] : row;
    EXPECT_EQ("/dev/" + disk.at("KNAME"), volume.PhysicalDrive);
    EXPECT_EQ(disk.at("TRAN") == "usb", volume.InterfaceType == "USB");
    EXPECT_EQ(Trim(disk.at("MODEL")), volume.Model);
    std::string first_mount;
    // findmnt keeps mountinfo's order, so the first matching row with FSROOT "/" is the mount our
    // Drive must name; for sdg that skips /mnt/folder and stops before /mnt/again.
    for (const Row& mount : mounts) {
      if (mount.at("MAJ:MIN") == row.at("MAJ:MIN") && mount.at("FSROOT") == "/") {
        first_mount = mount.at("TARGET");
        break;
      }
    }
    EXPECT_EQ(first_mount, mount_point);
  }
}

TEST(DeviceDiscovery, AgreesWithUtilLinuxOnTheFakeTree) {
  TempDir dir;
  FakeDeviceTree tree(dir.path());
  BuildDisks(tree);
  sDiskPartitions result;
  ASSERT_TRUE(QueryDiskPartitions(result, dir.path()));
  ExpectAgreesWithUtilLinux(dir.path(), result);
}

// Expects no USB sticks on the machine that runs the tests; the serial ports are only required to
// be queried without error.
TEST(DeviceDiscovery, RealSystemListsNoSticksAndAgreesWithUtilLinux) {
  sDiskPartitions disks;
  ASSERT_TRUE(QueryDiskPartitions(disks));
  for (const sDiskPartition& volume : disks.Items) EXPECT_NE(volume.InterfaceType, "USB") << volume.Drive;
  ExpectAgreesWithUtilLinux("/", disks);

  sComPorts ports;
  EXPECT_TRUE(QueryComPorts(ports));
}

TEST(DeviceDiscovery, UnreadableTreeFails) {
  TempDir dir;
  sDiskPartitions disks;
  sComPorts ports;
  // An empty root has neither /sys nor the mount table, so both queries report failure.
  EXPECT_FALSE(QueryDiskPartitions(disks, dir.path()));
  EXPECT_FALSE(QueryComPorts(ports, dir.path()));

  FakeDeviceTree tree(dir.path());
  std::filesystem::remove(dir.path() / "proc/self/mountinfo");
  // The port listing does not need the mount table, so it still succeeds.
  EXPECT_FALSE(QueryDiskPartitions(disks, dir.path())) << "without the mount table nothing is known";
  EXPECT_TRUE(QueryComPorts(ports, dir.path()));
}

TEST(DeviceDiscovery, ListsUsableSerialPortsInNaturalOrder) {
  TempDir dir;
  FakeDeviceTree tree(dir.path());
  // Virtual terminals and the console are not serial ports and must not appear.
  tree.AddVirtualTty("tty0");
  tree.AddVirtualTty("console");
  tree.AddOnBoardSerialPort("ttyS0", 4);
  // A UART type of 0 means no hardware, so ttyS1 is dropped while ttyS0 stays.
  tree.AddOnBoardSerialPort("ttyS1", 0);  // no UART behind it
  // Listed, but IsExcludedComPort flags it; its vendor and product ids come out upper-cased in the
  // instance name.
  tree.AddUsbSerialPort("ttyUSB10", 2, {"c251", "16f4", "0001"});  // the maker's excluded device
  tree.AddUsbSerialPort("ttyUSB2", 3, {"0403", "6001", "A1B2C3"});
  tree.AddUsbSerialPort("ttyACM0", 4, {"2341", "0043", ""});
  tree.AddUsbSerialPort("ttyUSB3", 5, {"0403", "6001", "GONE"});
  // Vanishes after the listing, like sdh, and must simply be left out.
  tree.VanishTty("ttyUSB3");

  sComPorts result;
  ASSERT_TRUE(QueryComPorts(result, dir.path()));
  struct Expected {
    const char* port;
    const char* instance;
    bool excluded;
  } expected[] = {
      {"/dev/ttyACM0", "USB\\VID_2341&PID_0043\\1-4", false},
      {"/dev/ttyS0", "platform/serial8250/tty/ttyS0", false},
      {"/dev/ttyUSB2", "USB\\VID_0403&PID_6001\\A1B2C3", false},
      {"/dev/ttyUSB10", "USB\\VID_C251&PID_16F4\\0001", true},
  };
  ASSERT_EQ(result.Items.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].port);
    EXPECT_EQ(result.Items[i].PortName, expected[i].port);
    EXPECT_EQ(result.Items[i].InstanceName, expected[i].instance);
    EXPECT_EQ(IsExcludedComPort(result.Items[i]), expected[i].excluded);
  }
}

TEST(DeviceDiscovery, ListsAreCapped) {
  TempDir dir;
  FakeDeviceTree tree(dir.path());
  // Twenty disks sda to sdt on devices 8:0, 8:16, 8:32 and so on, each mounted whole.
  for (int i = 0; i < 20; ++i) {
    std::string name = "sd" + std::string(1, static_cast<char>('a' + i));
    std::string dev = "8:" + std::to_string(16 * i);
    tree.AddUsbDisk(name, dev, i + 1, {"0781", "5567", "S" + std::to_string(i)}, kStickScsi);
    tree.Mount(dev, "/media/user/" + name);
  }
  for (int i = 0; i < 70; ++i) tree.AddOnBoardSerialPort("ttyS" + std::to_string(i), 4);

  sDiskPartitions disks;
  ASSERT_TRUE(QueryDiskPartitions(disks, dir.path()));
  ASSERT_EQ(disks.Items.size(), kMaxDiskPartitions);
  // The last kept disk is sdp, the sixteenth, so the cap keeps the first disks in order and drops
  // the rest.
  EXPECT_EQ(disks.Items.back().Drive, "/media/user/sdp/");

  sComPorts ports;
  ASSERT_TRUE(QueryComPorts(ports, dir.path()));
  ASSERT_EQ(ports.Items.size(), kMaxComPorts);
  // Seventy ports in natural order are cut to ttyS0 up to ttyS63.
  EXPECT_EQ(ports.Items.back().PortName, "/dev/ttyS63");
}

TEST(SysfsTree, NaturalOrder) {
  std::vector<std::string> names{"ttyUSB10", "ttyS1", "ttyUSB2", "ttyACM0", "ttyUSB02", "ttyUSB"};
  std::sort(names.begin(), names.end(), sysfs::NaturalLess);
  // Digit runs compare by value (2 before 10); a bare prefix comes before any longer name, and
  // "02" sorts before "2" when the values are equal.
  EXPECT_THAT(names, ::testing::ElementsAre("ttyACM0", "ttyS1", "ttyUSB", "ttyUSB02", "ttyUSB2", "ttyUSB10"));
}

}  // namespace
}  // namespace norvia
