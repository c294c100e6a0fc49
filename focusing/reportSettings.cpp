// The settings of an ondulis run, one "setting name=value" line each on standard error at
// verbose=2 and above, under the names of the parameters that set them.
#include "common.h"
#include "focusing.h"

void reportSettings(int verbose, std::initializer_list<RunSetting> settings, WaveletOptions wo)
{
    if (verbose < 2) return;
    reportsettings(settings);
    reportsettings({{"wav", wo.wav}, {"fminw", wo.fmin}, {"flefw", wo.flef}, {"frigw", wo.frig},
                    {"fmaxw", wo.fmax}, {"dbw", wo.db}, {"fpw", wo.fp}, {"t0w", wo.t0}, {"shiftw", wo.shift},
                    {"scalew", wo.scale}, {"scfftw", wo.scfft}, {"cnw", wo.cn}, {"cmw", wo.cm}, {"w", wo.w},
                    {"invw", wo.inv}, {"epsw", wo.eps}});
}
