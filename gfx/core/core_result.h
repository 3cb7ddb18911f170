// Result codes of the graphics-library core: 1 for success, 0 for a syntax error of a type
// description or a temporary array that could not be taken, negative codes for failures.
#pragma once

namespace QvglCore {

enum Result : int {
    kOk = 1,
    kSyntaxError = 0,
    kOutOfMemory = -98,
    // Object registry.
    kNullAddress = -143,
    kNotRegisteredStart = -148,
    kAlreadyRegistered = -151,
    // Strings, names and string tables.
    kBufferTooSmall = -194,
    kEvenNumericName = -197,
    kTableNotRegistered = -198,
    kTableAlreadyRegistered = -199,
    kTableDirectoryFull = -200,
    kNoTableWithKey = -201,
    kTableStillReferenced = -202,
    // Types, objects, symbols and the object writer.
    kWriterSizeMismatch = -237,
    kWriterExportConflict = -238,
    kFirstMemberAlignment = -239,
    kMembersOnBuiltIn = -240,
    kWriterSlotConflict = -241,
    kNoCurrentExport = -242,
    kExportIndex = -244,
    // An object whose offsets, indices, counts, paths or values lead outside it, or an object
    // or address that does not lie in the pointer cage.
    kObjectDamaged = -246,
    kObjectMisaligned = -247,
    kObjectVersion = -248,
    kObjectMagic = -249,
    kImportIndex = -245,
    kBlockIndex = -250,
    kUnknownType = -251,
    kSymbolNotFound = -252,
    // Asset pools.
    kZeroCapacity = -283,
    kAssetPoolInUse = -284,
    kPoolNodePoolInUse = -285,
    kTooManyPlaceholders = -286,
    kRootHasNoParent = -287,
    kForeignAliasSource = -288,
    kPoolNameTooLong = -289,
    kNullAsset = -290,
    kBadPath = -292,
    kNullTypeName = -293,
    kBadName = -294,
    kNullPool = -295,
    kNullParent = -296,
    kRootNotChild = -297,
    kPlaceholderExists = -298,
    kAliasExists = -299,
    kAssetExists = -300,
    kAssetNotFound = -301,
    kPoolNotFound = -302,
    kPoolExists = -303,
    kIndexOutOfRange = -304,
};

} // namespace QvglCore
