#pragma once
// File-system access as the packaging core declares it: the package's own path and the files it
// copies are reached through one of these objects, which a caller may implement for another file
// system. Every failure is an opc::Exception carrying the operating system's error code.
#include <opc/opczip_export.h>

#include <boost/shared_ptr.hpp>

#include <istream>
#include <ostream>
#include <string>

namespace opc {

struct Perms {
    enum Perms_tag : unsigned {
        no_perms = 0,
        owner_read = 0400,
        owner_write = 0200,
        owner_exe = 0100,
        owner_all = 0700,
        group_read = 040,
        group_write = 020,
        group_exe = 010,
        group_all = 070,
        others_read = 04,
        others_write = 02,
        others_exe = 01,
        others_all = 07,
        all_all = 0777,
        set_uid_on_exe = 04000,
        set_gid_on_exe = 02000,
        sticky_bit = 01000,
        perms_mask = 07777
    };
};

enum ExistsMode { FailIfExists = 0, OverwriteIfExists = 1 };

class OPCZIP_EXPORT FileSystemOps {
public:
    virtual ~FileSystemOps();
    virtual std::u16string normalizePath(std::u16string const& path) = 0;
    virtual bool exists(std::u16string const& path) = 0;
    virtual bool isFolder(std::u16string const& path) = 0;
    virtual bool getLocalPath(std::u16string const& path, std::u16string& localPath) = 0;
    virtual boost::shared_ptr<std::istream> createInputStream(std::u16string const& path, int mode) = 0;
    virtual boost::shared_ptr<std::ostream> createOutputStream(std::u16string const& path, int mode) = 0;
    virtual void remove(std::u16string const& path) = 0;
    virtual void rename(std::u16string const& from, std::u16string const& to) = 0;
    virtual void copy(std::u16string const& from, std::u16string const& to, ExistsMode mode) = 0;
    virtual Perms::Perms_tag getPermissions(std::u16string const& path) = 0;
    virtual void setPermissions(std::u16string const& path, Perms::Perms_tag perms) = 0;
};

} // namespace opc
