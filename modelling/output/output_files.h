// What every writer of tremora's result files shares: which field goes to which file
// tag, how a numbered file name is formed, and the header words that must not overflow.
// The checks before the modelling build their names from the same tables, so a name
// they accept is the very name a writer opens later.
#ifndef TREMORA_OUTPUT_FILES_H
#define TREMORA_OUTPUT_FILES_H

#include <string>
#include "modelling.h"

// Receiver files, in the order the files are opened and the traces written.
struct RecFile {
    int ReceiverArray::*flag;
    const char *tag;
};
inline constexpr RecFile kRecFiles[8] = {
    {&ReceiverArray::rec_type_vx, "_rvx"},   {&ReceiverArray::rec_type_vz, "_rvz"},
    {&ReceiverArray::rec_type_p, "_rp"},     {&ReceiverArray::rec_type_txx, "_rtxx"},
    {&ReceiverArray::rec_type_tzz, "_rtzz"}, {&ReceiverArray::rec_type_txz, "_rtxz"},
    {&ReceiverArray::rec_type_pp, "_rpp"},   {&ReceiverArray::rec_type_ss, "_rss"},
};
// The up/down separated pressure, beside the receiver files.
inline constexpr const char *kUpTag = "_ru";
inline constexpr const char *kDownTag = "_rd";

// Snapshot and beam files share the field flags of the window, in this order.
struct WindowFile {
    int SnapshotPlan::*flag;
    const char *snapTag;
    const char *beamTag;
};
inline constexpr WindowFile kWindowFiles[8] = {
    {&SnapshotPlan::sna_type_vx, "_svx", "_bvx"},    {&SnapshotPlan::sna_type_vz, "_svz", "_bvz"},
    {&SnapshotPlan::sna_type_p, "_sp", "_bp"},       {&SnapshotPlan::sna_type_txx, "_stxx", "_btxx"},
    {&SnapshotPlan::sna_type_tzz, "_stzz", "_btzz"}, {&SnapshotPlan::sna_type_txz, "_stxz", "_btxz"},
    {&SnapshotPlan::sna_type_pp, "_spp", "_bpp"},    {&SnapshotPlan::sna_type_ss, "_sss", "_bss"},
};

// base, with the file number "_%03d" inserted before its extension when ifile != 0, into
// name (NAME_EXT_BUFSIZE bytes); param names the setting base comes from, for the message
// when it is too long.
void outputBase(char *name, const char *base, const char *param, int ifile);

// base with tag inserted before its extension: the name fileOpen opens.
std::string outputTagged(const char *base, const char *tag);

// A value for a 32-bit header word, truncated toward zero as a cast would. A value that
// the word cannot hold (or not a number) ends the run naming the word, instead of the
// undefined conversion.
int headerWord(double v, const char *word);

#endif
