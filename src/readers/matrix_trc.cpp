// Placeholder bodies.
#include "readers/matrix_trc.h"
// The readers and curve converters here return -1 and leave their output buffers untouched; only
// S15Fixed16ToDouble computes, so 98304 becomes 1.5.
int ReadA2BMatrixTRC(ProfileHandle *, double *, uint8_t *, int32_t *) { return -1; }
int ReadB2AMatrixTRC(ProfileHandle *, double *, uint8_t *) { return -1; }
int CurveToTable8(const uint8_t *, uint32_t, uint8_t *) { return -1; }
int CurveToTables8And16(const uint8_t *, uint32_t, uint8_t *, int32_t *) { return -1; }
void InvertCurveTables(uint8_t *) {}
double S15Fixed16ToDouble(int32_t value) { return value / 65536.0; }
