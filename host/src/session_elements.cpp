/*
 * Creates scene elements for a session and hands back their records. Models are made by type
 * number and other elements by chapter number, each named right after creation. The emission icon
 * is built by hand instead: vertex and face tables for a cylinder and a sphere are computed first,
 * then turned into two meshes parented to one null, whose record stands for the whole icon.
 */
#include "zrhost/session_elements.h"

#include <cmath>

#include "host/src/host.h"

namespace zrhost {

SAA_Elem createModelOfType(Session& session, const std::string& name, int type) {
    (void)session;
    if (type < 0 || type > 10)
        throw SessionError("model type " + std::to_string(type) + " is not one of 0 to 10");
    Element& e = Host::instance().scene().createModel(type);
    e.name = name;
    return e.record();
}

SAA_Elem createElementOfChapter(Session& session, const std::string& name, int chapter) {
    (void)session;
    // Models are refused here because they also need a type number, which this call has no
    // argument for.
    if (chapter == SAA_CHAPTER_MODEL)
        throw SessionError("models are made with createModelOfType");
    if (chapter < 0)
        throw SessionError("chapter " + std::to_string(chapter) + " is not a chapter");
    Element& e = Host::instance().scene().create(chapter);
    e.name = name;
    return e.record();
}

SAA_Elem createEmissionIcon(Session& session, const std::string& name) {
    const double pi = std::acos(-1.0);
    // Facet j joins the edge at angle j (vertices 4j + 3 bottom, 4j + 4 top) to the edge at
    // angle j + 1 (4j + 2 bottom, 4j + 5 top).
    std::vector<SAA_DVector> cylinder(34, SAA_DVector{0.0, 0.0, 0.0, 0.0});
    // Vertices 0 and 1 are the centres of the two ends, and no face uses them. The loop fills 2 to
    // 33, four per facet, so neighbouring facets hold separate copies of their common edge:
    // vertices 2 and 7 coincide.
    cylinder[1] = {0.0, 2.0, 0.0, 0.0};
    for (int j = 0; j < 8; ++j) {
        const double a0 = j * pi / 4.0, a1 = (j + 1) * pi / 4.0;
        cylinder[4 * j + 3] = {std::cos(a0), 0.0, -std::sin(a0), 0.0};
        cylinder[4 * j + 4] = {std::cos(a0), 2.0, -std::sin(a0), 0.0};
        cylinder[4 * j + 2] = {std::cos(a1), 0.0, -std::sin(a1), 0.0};
        cylinder[4 * j + 5] = {std::cos(a1), 2.0, -std::sin(a1), 0.0};
    }
    std::vector<std::vector<int>> sides;
    std::vector<int> bottom, top;
    for (int j = 0; j < 8; ++j) {
        sides.push_back({4 * j + 3, 4 * j + 2, 4 * j + 5, 4 * j + 4});
        // Inserting at the front reverses the order, giving 31, 27, down to 3, while the top runs
        // 4, 8, up to 32. The opposite windings make both caps face outwards, as the sides do.
        bottom.insert(bottom.begin(), 4 * j + 3);
        top.push_back(4 * j + 4);
    }
    sides.push_back(bottom);
    sides.push_back(top);

    std::vector<SAA_DVector> sphere;
    for (int r = 0; r < 7; ++r) {
        const double theta = r * pi / 6.0;
        for (int s = 0; s < 8; ++s) {
            const double phi = s * pi / 4.0;
            // The pole rings are exact copies of their pole.
            const double ring = (r == 0 || r == 6) ? 0.0 : std::sin(theta);
            const double y = r == 0 ? 1.0 : r == 6 ? -1.0 : std::cos(theta);
            sphere.push_back({ring * std::cos(phi), y, -ring * std::sin(phi), 0.0});
        }
    }
    std::vector<std::vector<int>> faces;
    for (int r = 0; r < 6; ++r) {
        for (int s = 0; s < 8; ++s) {
            // The modulo closes each ring: for s = 7 in ring 0, b is 0 rather than 8. At the poles
            // a quad would have two coinciding corners, so one is dropped and a triangle is left.
            const int a = 8 * r + s, b = 8 * r + (s + 1) % 8;
            if (r == 0)
                faces.push_back({a, a + 8, b + 8});
            else if (r == 5)
                faces.push_back({a, a + 8, b});
            else
                faces.push_back({a, a + 8, b + 8, b});
        }
    }

    const SAA_Elem icon = session.createNull(name);
    session.setParent(session.createMesh("EmissionCylinnder", cylinder, sides), icon);
    session.setParent(session.createMesh("EmissionSphere", sphere, faces), icon);
    return icon;
}

}  // namespace zrhost
