// Grid-reach checks shared by the source and receiver steps of the set-up.
#ifndef TREMORA_SETUP_GRIDPOINTS_H
#define TREMORA_SETUP_GRIDPOINTS_H

#include "modelling.h"

// Widths added on the left and on the top of the interior by absorbing edges.
int leftPad(const ModelGrid *mod, const BoundaryConditions *bnd);
int topPad(const ModelGrid *mod, const BoundaryConditions *bnd);

// Ends the program when an injected source would write outside the padded grid. ix and
// iz: interior column and row the injection places source i at (shot position
// included). what names the source in the message.
void checkSourcePoints(const ModelGrid *mod, const BoundaryConditions *bnd, const SourceArray *src,
                       int i, int ix, int iz, const char *what);

// Ends the program when receiver i, sampled with the interpolation modes and fields of
// rec, would read outside the padded grid.
void checkReceiverPoints(const ModelGrid *mod, const BoundaryConditions *bnd,
                         const ReceiverArray *rec, int i);

// Trace headers hold positions as 32-bit millimetres (scale -1000): whether a position
// of `metres` still fits one after the writers' single-precision arithmetic.
bool fitsHeaderWord(double metres);

#endif
