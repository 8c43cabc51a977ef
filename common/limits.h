#pragma once
// Every bound either program keeps, with the reason for it. A length taken
// from a file is checked against one of these before it is used; the manual
// pages and README state them, and the documentation tests read them from
// here.

#include <cstddef>
#include <cstdint>

namespace limits {

// --- What a dump shows -----------------------------------------------------

// Bytes of an entry's values printed below it: enough to recognise them,
// little enough that no entry's line runs on.
inline constexpr uint16_t kValueBytesShown = 100;

// Entries the walk may print beyond what the file holds side by side: one
// directory's worth, for a last directory read partly past the end. Only
// directories laid over one another claim more, and a chain of such
// directories could otherwise print billions of lines.
inline constexpr uint64_t kEntriesBeyondTheFile = UINT16_MAX;

// Bytes of values the walk reads beyond those an entry shows, for a view that
// checks all of them (--validate): as many as the file holds, and 64 KiB
// more. Entries that name one large array over and over would otherwise
// have it read again for each.
inline constexpr uint64_t kValueBytesBeyondTheFile = 65536;

// Positions of sub-directories read at a time from an entry that gives many.
inline constexpr uint32_t kPositionsPerRead = 1024;

// --- What --validate keeps in memory ------------------------------------------

// Byte claims the overlap check keeps: one for every 32 bytes of the file,
// and a million more. Writers lay their structures out one after another
// and their strips in runs, which count as one claim; only a file that
// claims its bytes in pieces this small, by the million, reaches the bound,
// and its overlaps cannot then all be checked.
inline constexpr uint64_t kFileBytesPerClaim = 32;
inline constexpr uint64_t kClaimsBeyondTheFile = uint64_t{1} << 20;

// Findings of one rule shown for a file; the rest are counted in the
// verdict, and one line says how many were not shown.
inline constexpr uint32_t kFindingsShownPerRule = 1000;

// --- What the check keeps in memory ------------------------------------------

// The largest block of values the second phase holds for one field: room for
// 65,536 LONG values, more than the strips an image of 65,535 rows can have.
// A count read from a file can ask for anything; refusing more keeps memory
// bounded whatever the file claims.
inline constexpr uint64_t kMaxBlockBytes = 262144;

// Bytes of an array read in one request of the located reads: well inside
// their 16-bit byte count.
inline constexpr uint32_t kReadChunkBytes = 32768;

// --- Reading the file ---------------------------------------------------------

// The header is looked for in the first 4 GiB only, so that the count of
// bytes before it stays a 32-bit number.
inline constexpr uint64_t kHeaderSearchEnd = uint64_t{1} << 32;

// Bytes the header search reads at a time (even, so no word is split).
inline constexpr size_t kSearchChunkBytes = 8192;

// Pages of the file kept in memory, and their size: small enough that a read
// far from the last ones costs little (a crafted file can send every entry's
// values to another part of the file), enough of them for a directory, its
// values and the next directory at once.
inline constexpr size_t kPageBytes = 8 * 1024;
inline constexpr size_t kPageCount = 4;

// What a pipe may hand ifdprobe: it is held in memory whole while the file is
// walked. 1 GiB is well above ordinary TIFF files; a larger one can be given
// by its name instead. Without a bound an endless stream would take all
// memory before anything was printed.
inline constexpr uint64_t kMaxPipedInputBytes = uint64_t{1} << 30;

// --- Output -------------------------------------------------------------------

// Bytes of output collected before they are written: one write per 64 KiB
// of the many short lines of a large file.
inline constexpr size_t kOutputBufferBytes = 64 * 1024;

// --- The map of a file (ifdprobe --map) ----------------------------------------

// Regions and groups of regions the map holds while the walk goes on:
// 65,536, a few MiB with what gathering them takes. A file can claim a
// region for every few of its bytes (one large array of strips named by
// many directories); past this bound the smallest regions are gathered into
// groups, as the page would draw them anyway, so that memory stays fixed
// whatever the file claims.
inline constexpr size_t kMapRegionsHeld = 65536;

// Items a map page draws (regions, groups of small regions, unused
// stretches, bytes claimed twice). Each is drawn on both bands and given a
// row of the table: 4,000 make a page of a few megabytes that a browser
// opens in a second or two. Beyond that, the smallest regions are drawn as
// groups.
inline constexpr size_t kMapItemsDrawn = 4000;

// Findings a map page lists one by one; the rest are counted. A damaged
// file can raise a failed read for each of thousands of entries.
inline constexpr size_t kMapFindingsShown = 1000;

// --- Converting -----------------------------------------------------------------

// The largest run of values ifdflip reverses in its default mode: 32,767
// bytes, at most 16,383 SHORTs, 8,191 LONGs or 4,095 RATIONALs. An entry
// with more leaves the file unchanged.
inline constexpr uint64_t kMaxRunBytes = 0x7FFF;

// Changed bytes closer than this are written together with the bytes
// between them, so that a directory and its nearby values go in one write.
inline constexpr uint64_t kMaxWriteGap = 512;

// The unit a disk writes whole, even when the power fails in the middle of
// a write: the journal keeps one checksum for each sector the conversion
// changes, which tells its old bytes from its new ones after a crash.
inline constexpr uint64_t kSectorBytes = 512;

// The bytes converted between two syncs of the journal: each batch is read,
// described in the journal, synced there, and only then written, so it is
// held in memory meanwhile. Larger batches mean fewer syncs (64 for a
// gigabyte) but more memory, and past half the processor's cache (32 MiB
// here) they cost time, as each byte comes from memory twice.
inline constexpr uint64_t kCommitBatchBytes = 16 << 20;

// Bytes a conversion reads, sums, converts and writes at a time: small
// enough to stay in the processor's cache from one step to the next, large
// enough that each system call moves much.
inline constexpr uint64_t kCacheChunkBytes = 1 << 20;

// The most one record of the journal, the description of one batch, may
// take: a batch is closed early when its description would take more. It
// is also the most a run reads of a journal into memory at once.
inline constexpr uint64_t kJournalRecordBytes = 4 << 20;

// The most bytes one extra write of a conversion may set outright: they are
// kept in the journal as they were, whole.
inline constexpr uint64_t kMaxExtraWriteBytes = 4096;

// The bytes a checksum of a file's TIFF holder covers (a PNG eXIf chunk)
// are held in memory whole while its new checksum is computed. Exif data
// takes kilobytes, a few megabytes with large maker notes; a larger chunk
// leaves the file unchanged.
inline constexpr uint64_t kMaxChecksummedBytes = 64 << 20;

// --- Re-encoding compressed image data ------------------------------------------

// The largest strip or tile decoded for re-encoding (ifdflip --full on
// compressed samples wider than a byte): it is held whole in memory with
// its re-encoding beside it. Its size comes from the image's geometry,
// which a file may claim anything for; a claim beyond this is refused
// before anything is allocated. Writers cut images into strips or tiles of
// kilobytes to a few megabytes; a whole image of up to 1 GiB in one strip
// still converts.
inline constexpr uint64_t kMaxDecodedPieceBytes = uint64_t{1} << 30;

// The longest compressed stream of one strip or tile taken in. No codec
// re-encoded here makes a stream half as long again as its data (LZW's 12-
// bit codes for single bytes are the worst), so a byte count beyond twice
// the largest decoded piece belongs to no stream these codecs wrote.
inline constexpr uint64_t kMaxEncodedPieceBytes = 2 * kMaxDecodedPieceBytes;

// Memory the LZMA decoder may take for one stream: enough for the 64 MiB
// dictionary of the strongest preset (-9) and the decoder's own tables. A
// stream's header may ask for a dictionary of up to 4 GiB; one that asks
// for more than this is refused rather than given the memory.
inline constexpr uint64_t kMaxLzmaDecoderBytes = uint64_t{128} << 20;

// The largest window a ZSTD frame may ask its decoder to keep, as a power
// of two: 2^27 bytes (128 MiB), ZSTD's own default, enough for every
// compression level; frames made with a larger window ("long" mode) are
// refused rather than given the memory.
inline constexpr int kMaxZstdWindowLog = 27;

// The memory ifdflip --full takes for re-encoding, before its first write:
// room for the longest stream read or written (one buffer serves both)
// and for the largest decoded strip or tile. A strip of 1 GiB, the most a
// piece decodes to, fits with a new stream of up to 1.5 GiB, the most LZW
// can make of it; a file whose pieces need more is refused before
// anything is written.
inline constexpr uint64_t kMaxRecodeBufferBytes = (uint64_t{5} << 29) + (uint64_t{1} << 20);

// The most strips and tiles of compressed wide samples one conversion
// re-encodes: for each, where it lay and where its new stream goes are
// held until the new offsets and byte counts are written (32 bytes each,
// 32 MiB at most). An image of 256 MiB in strips of 8 KiB has 32,768; a
// file that names more is refused before anything is written.
inline constexpr uint64_t kMaxRecodedPieces = uint64_t{1} << 20;

// Re-encoded strips and tiles are appended past the file's old end through
// a buffer of this size, written when full.
inline constexpr size_t kAppendBufferBytes = size_t{1} << 20;

}  // namespace limits
