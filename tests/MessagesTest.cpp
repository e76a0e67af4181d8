// The fixed messages are part of the interface: callers compare them, so each constant keeps its
// text exactly as the design gives it. The other tests use the constants.
#include <opc/zippackage/Messages.h>

#include <gtest/gtest.h>

#include <string>

namespace messages = opc::zippackage::messages;

// Each text is spelled out a second time here instead of being derived from the header, so an edit
// to a constant fails this test until the row is changed too. That makes a change of wording a
// deliberate step, since it also breaks callers that compare the text.
TEST(Messages, EveryConstantKeepsItsText) {
    struct Case {
        char const* constant;
        char const* text;
    };
    // The texts are compared character by character, so spacing and punctuation count:
    // commitPrefix ends in a colon and two spaces, changedPartCannotBeDeleted is the only text
    // that ends in a full stop, and odd wording such as "Could not get open zip entry for read"
    // has to stay. The table is kept by hand, so a new constant is covered only once it has a row.
    Case const cases[] = {
        {messages::inputStreamMissing, "Input stream was not provided"},
        {messages::outputStreamMissing, "Output stream was not provided"},
        {messages::cannotOpenSourcePackage, "Could not open source package"},
        {messages::cannotOpenDestinationPackage, "Could not open destination package"},
        {messages::cannotSeekToEntry, "Could not seek to zip entry"},
        {messages::cannotGetEntryInformation, "Could not get zip entry information"},
        {messages::unsupportedMethod, "Unsupported compression method"},
        {messages::entryNameWithLeadingSlash, "Zip entry names should not begin with a forward slash [M3.4]"},
        {messages::partAlreadyExists, "Part already exists"},
        {messages::partDoesNotExist, "Part does not exist"},
        {messages::changedPartCannotBeDeleted,
         "A part cannot be deleted if it has just been created or modified. Package must be closed first."},
        {messages::contentTypesMissing, "Content types stream does not exist"},
        {messages::entryInformationMissing, "Could not find zip entry information"},
        {messages::cannotLocateEntry, "Could not locate zip entry"},
        {messages::cannotOpenEntryForRead, "Could not get open zip entry for read"},
        {messages::cannotReadEntry, "Could not read zip entry"},
        {messages::cannotCloseEntryForRead, "Could not close zip entry that was open for read"},
        {messages::cannotOpenEntryForWrite, "Could not open zip entry for write"},
        {messages::cannotWriteEntry, "Could not write zip entry"},
        {messages::cannotCloseEntryForWrite, "Could not close zip entry that was open for write"},
        {messages::cannotCloseDestinationPackage, "Could not close destination package"},
        {messages::encryptedEntriesCannotBeCarriedOver, "Encrypted zip entries cannot be carried over"},
        {messages::cannotWriteToOutputStream, "Could not write to output stream"},
        {messages::packageDoesNotExist, "Package does not exist"},
        {messages::packageIsAFolder, "Package is a folder"},
        {messages::packageNotWritable, "Package is not writable"},
        {messages::packageBeingChanged, "Package is being changed by another process"},
        {messages::commitPrefix, "Could not commit changes:  "},
        {messages::packageChangedSinceOpened, "Package was changed since it was opened"},
        {messages::cannotGetExistingPermissions, "Could not get attributes or permissions of existing package"},
        {messages::cannotSetNewPermissions, "Could not set attributes or permissions of new package"},
        {messages::cannotCreateBackup, "Could not create backup of existing package"},
    };
    // The constant is turned into a std::string so that EXPECT_EQ compares contents; given two
    // char pointers it would compare addresses. EXPECT lets the loop go on after a mismatch, so
    // one run reports every text that differs.
    for (Case const& c : cases)
        EXPECT_EQ(std::string(c.constant), c.text);
}
