// Receivers that the edge conditions silence, found before the shots are run.
#ifndef TREMORA_ENGINE_SURFACE_RECEIVERS_H
#define TREMORA_ENGINE_SURFACE_RECEIVERS_H

#include "modelling.h"

// Warns once, whatever the verbosity, when pressure receivers (tzz receivers in
// the elastic schemes) lie where a free surface holds that field at zero, saying
// how many and where one grid point into the model would be. Call after the
// receivers have sunk and `surface` holds the free-surface row of every column;
// offX, offZ are the padded column and row of the interior origin of the pressure grid.
void warnPressureOnFreeSurface(const ModelGrid &mod, const ReceiverArray &rec, const BoundaryConditions &bnd,
                               int offX, int offZ);

#endif
