// Parameter package (being filled in).
#include "common.h"

int xargc = 0;
char **xargv = nullptr;

void initargs(int argc, char **argv) { xargc = argc; xargv = argv; }
int getpar(const char *, const char *, void *) { return 0; }
int getnpar(int, const char *, const char *, void *) { return 0; }
int getPar(const char *name, const char *type, void *values) { return getpar(name, type, values); }
int countparval(const char *) { return 0; }
int countnparval(int, const char *) { return 0; }
int countparname(const char *) { return 0; }

int getparint(const char *name, int *v) { return getpar(name, "i", v); }
int getparuint(const char *name, unsigned int *v) { return getpar(name, "p", v); }
int getparshort(const char *name, short *v) { return getpar(name, "h", v); }
int getparushort(const char *name, unsigned short *v) { return getpar(name, "u", v); }
int getparlong(const char *name, long *v) { return getpar(name, "l", v); }
int getparulong(const char *name, unsigned long *v) { return getpar(name, "v", v); }
int getparfloat(const char *name, float *v) { return getpar(name, "f", v); }
int getpardouble(const char *name, double *v) { return getpar(name, "d", v); }
int getparstring(const char *name, char **v) { return getpar(name, "s", v); }
int getparstring(const char *name, const char **v) { return getpar(name, "s", v); }
int getparstringarray(const char *name, char **v) { return getpar(name, "a", v); }
int getparstringarray(const char *name, const char **v) { return getpar(name, "a", v); }
int getnparint(int n, const char *name, int *v) { return getnpar(n, name, "i", v); }
int getnparuint(int n, const char *name, unsigned int *v) { return getnpar(n, name, "p", v); }
int getnparshort(int n, const char *name, short *v) { return getnpar(n, name, "h", v); }
int getnparushort(int n, const char *name, unsigned short *v) { return getnpar(n, name, "u", v); }
int getnparlong(int n, const char *name, long *v) { return getnpar(n, name, "l", v); }
int getnparulong(int n, const char *name, unsigned long *v) { return getnpar(n, name, "v", v); }
int getnparfloat(int n, const char *name, float *v) { return getnpar(n, name, "f", v); }
int getnpardouble(int n, const char *name, double *v) { return getnpar(n, name, "d", v); }
int getnparstring(int n, const char *name, char **v) { return getnpar(n, name, "s", v); }
int getnparstring(int n, const char *name, const char **v) { return getnpar(n, name, "s", v); }
int getnparstringarray(int n, const char *name, char **v) { return getnpar(n, name, "a", v); }
int getnparstringarray(int n, const char *name, const char **v) { return getnpar(n, name, "a", v); }
