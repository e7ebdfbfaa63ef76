// The three springs a symmetric 2x2 stiffness matrix stands for, their extensions and forces.
#include "response/response.h"

#include "frame/frame.h"

// K = [k11 k12; k12 k22] is mass 1 tied to the ground by k11 + k12, the masses tied to each
// other by -k12, and mass 2 tied to the ground by k22 + k12: the force on each mass is then
// -K u. A shear frame (mass 1 the first floor, mass 2 the roof) has no spring from the roof to
// the ground: k22 + k12 = 0, and the first two springs are its storeys, their forces the storey
// shears and their extensions the storey drifts. The base shear {1}^T K u is the sum of the
// forces of the springs to the ground, the first and the third.
void spring_stiffness(double (&k)[3]) {
    k[0] = rec.k[0][0] + rec.k[0][1];
    k[1] = -rec.k[0][1];
    k[2] = rec.k[1][1] + rec.k[0][1];
}

// Extensions for displacements u (relative to the ground): mass 1 over the ground, mass 2
// over mass 1 (the drift u2 - u1), mass 2 over the ground; each lengthens as it is positive.
void spring_extensions(const double (&u)[2], double (&e)[3]) {
    e[0] = u[0];
    e[1] = u[1] - u[0];
    e[2] = u[1];
}
