/*
 * Puts the material and volume shader of the explosion on the material of its shading sphere and
 * carries the shader's parameters to and from the operator. Loading comes first, because reading
 * and writing both address the material shader element that it leaves in the operator. These two
 * go through the same name tables with the same indices, so a slot of the operator's arrays means
 * the same parameter in both directions. A failed load is recorded in the operator's link,
 * elements and shader file name.
 */
#include "explosion/zr_explosion_shader.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "explosion/zr_explosion_shading.h"
#include "framework/zr_context.h"

namespace {

// In the order of the kind index, and the first part of the parameter names: kind 1 asks for
// smoke_ecolfromfile, smoke_ealpfromfile and smoke_id.
constexpr const char* kKindWord[kExplosionKinds] = {"sparks", "smoke", "flame"};

void status(const CExplosionOperator& op, const std::string& text) {
    explosionStatus(text.c_str(), 1, op.verbose);
}

void failLibrary(CExplosionOperator& op) {
    op.shaderLibraryFolder[0] = '\0';
    // The message takes the place of the shader's file name, so whatever shows that field shows
    // the failure.
    std::snprintf(op.shaderFileName, sizeof op.shaderFileName, "%s", kExplosionLibraryNotFound);
    op.shaderLink = SHADER_LINK_NONE;
}

// The single shader of kind on the material, destroyed; its element kept in out.
void removeSingleShader(const SAA_Scene& scene, const SAA_Elem& material, int kind, SAA_Elem& out) {
    int n = 0;
    // With no shader there is nothing to remove, and with several it is not clear which one is
    // meant. In both cases the material and out stay as they are.
    if (SAA_elementMRShaderGetNb(&scene, &material, kind, &n) != SAA_SUCCESS || n != 1)
        return;
    if (SAA_elementMRShaderGet(&scene, &material, kind, 1, &out) == SAA_SUCCESS) {
        // From here on out names an element that no longer exists. loadExplosionShader replaces it
        // with the new shader or, when that can't be created, with zrNoElement.
        SAA_elementDestroy(&scene, &out);
    }
}

}  // namespace

// SAA_SUCCESS does not mean that a shader was loaded: a missing library or more than one material
// on the sphere also ends with it. The status text and the operator's fields tell these cases
// apart.
SAA_Status loadExplosionShader(CExplosionOperator& op) {
    op.shaderLink = explosionShaderLinkFor(op.shaderFileName);
    char volumeName[kExplosionPathSize];
    // Derived before anything can fail, because a failure writes a message over shaderFileName.
    // The volume shader can so still be tried after the material shader was refused.
    if (!explosionVolumeShaderName(volumeName, sizeof volumeName, op.shaderFileName)) {
        volumeName[0] = '\0';
    }
    char database[kExplosionPathSize];
    if (!explosionDatabaseFolder(database, sizeof database, op.shaderLibraryFolder)) {
        status(op, "Can't find database \n");
        failLibrary(op);
        return SAA_SUCCESS;  // no library installed: the explosion goes without its shader
    }
    SAA_Database db = 0;
    SAA_Status st = SAA_databaseLoad(database, &db);
    if (st != SAA_SUCCESS) {
        status(op, std::string("Can't load database ") + database);
        failLibrary(op);
        return st;
    }
    SAA_RelHandle handle{};
    int count = 0;
    // The count comes together with the handle that the fetch below needs. That fetch has room for
    // one material, hence the tests on the count in between.
    st = SAA_relationGetNbElementsExtended(&op.scene, &op.shadingSphere, SAA_REL_MATERIAL, 0, 0,
                                           &handle, &count);
    if (st != SAA_SUCCESS || count == 0) {
        status(op, "No material associated to shading sphere \n");
        return st;
    }
    if (count > 1) {
        status(op, "Too many materials associated to shading sphere \n");
        return SAA_SUCCESS;
    }
    SAA_Elem material{};
    st = SAA_relationGetElementsExtended(&op.scene, &op.shadingSphere, SAA_REL_MATERIAL, 0, 0,
                                         handle, 1, &material);
    if (st != SAA_SUCCESS) {
        status(op, "No material associated to shading sphere \n");
        return st;
    }
    // The old pair goes before the new one is created, so that the material does not end up with
    // two shaders of a kind. When a create fails, the old shader is not brought back.
    removeSingleShader(op.scene, material, SAA_SHADER_MATERIAL, op.materialShader);
    removeSingleShader(op.scene, material, SAA_SHADER_VOLUME, op.volumeShader);
    SAA_Status created = SAA_elementMRShaderCreate(&op.scene, &material, db, SAA_SHADER_MATERIAL,
                                                   op.shaderFileName, &op.materialShader);
    if (created != SAA_SUCCESS) {
        // The 16 extra bytes take the 11 characters of the text before the name and the line
        // break, so a name of full length still fits with its terminator.
        char msg[kExplosionPathSize + 16];
        std::snprintf(msg, sizeof msg, "Can't load %s\n", op.shaderFileName);
        status(op, msg);
        op.shaderLink = SHADER_LINK_NONE;
        op.materialShader = zrNoElement();
        std::snprintf(op.shaderFileName, sizeof op.shaderFileName, "%s", kExplosionShaderNotFound);
    }
    st = SAA_elementMRShaderCreate(&op.scene, &material, db, SAA_SHADER_VOLUME, volumeName,
                                   &op.volumeShader);
    if (st != SAA_SUCCESS) {
        char msg[kExplosionPathSize + 16];
        std::snprintf(msg, sizeof msg, "Can't load %s\n", volumeName);
        status(op, msg);
        op.volumeShader = zrNoElement();
        // The first failure wins: the volume shader's status is returned only when the material
        // shader was created.
        created = created != SAA_SUCCESS ? created : st;
    }
    return created;
}

SAA_Status readExplosionShaderValues(CExplosionOperator& op) {
    SAA_CusvalList list = 0;
    SAA_Status st = SAA_elementGetCustomValueList(&op.scene, &op.materialShader, &list);
    if (st != SAA_SUCCESS)
        return st;
    for (int i = 0; i < kExplosionShaderFloats; ++i) {
        const char* name = kExplosionShaderFloatName[i];
        const char* dot = std::strchr(name, '.');
        // A name with a dot is one component of a colour, whose four components fill neighbouring
        // slots. A red entry at index 8 fills 8 to 11, and the entries at 9 to 11 are then passed
        // over.
        if (dot) {
            if (dot[1] != 'r')
                continue;  // the colour is read whole at its red entry
            // The text before the dot is the name under which the shader knows the whole colour.
            const std::string base(name, dot);
            SAA_Color c{};
            st = SAA_cusvalGetColorValue(&op.scene, list, base.c_str(), &c);
            // The range test keeps a red entry near the end of the table from filling slots beyond
            // the array.
            if (st == SAA_SUCCESS && i + 3 < kExplosionShaderFloats) {
                op.shaderValue[i] = c.r;
                op.shaderValue[i + 1] = c.g;
                op.shaderValue[i + 2] = c.b;
                op.shaderValue[i + 3] = c.a;
            }
            continue;
        }
        float v = 0;
        st = SAA_cusvalGetFloatValue(&op.scene, list, name, &v);
        // A parameter that can't be read keeps the operator's value, so a shader that lacks some
        // of the names still delivers the others.
        if (st == SAA_SUCCESS)
            op.shaderValue[i] = v;
    }
    for (int i = 0; i < kExplosionShaderInts; ++i) {
        int v = 0;
        st = SAA_cusvalGetIntValue(&op.scene, list, kExplosionShaderIntName[i], &v);
        if (st == SAA_SUCCESS)
            op.shaderInt[i] = v;
    }
    for (int k = 0; k < kExplosionKinds; ++k) {
        SAA_Boolean b = 0;
        st = SAA_cusvalGetStateValue(&op.scene, list,
                                     (std::string(kKindWord[k]) + "_ecolfromfile").c_str(), &b);
        if (st == SAA_SUCCESS)
            op.SHADER_EMITRGB[k] = b;
    }
    for (int k = 0; k < kExplosionKinds; ++k) {
        SAA_Boolean b = 0;
        st = SAA_cusvalGetStateValue(&op.scene, list,
                                     (std::string(kKindWord[k]) + "_ealpfromfile").c_str(), &b);
        if (st == SAA_SUCCESS)
            op.SHADER_EMITALPH[k] = b;
    }
    for (int k = 0; k < kExplosionKinds; ++k) {
        int v = 0;
        st =
            SAA_cusvalGetIntValue(&op.scene, list, (std::string(kKindWord[k]) + "_id").c_str(), &v);
        if (st == SAA_SUCCESS)
            op.SHADER_PHASES_ID[k] = v;
    }
    SAA_Boolean local = 0;
    // Only this state is read, as its counterpart "global" is written as its opposite. The status
    // of this query is what the caller gets; failures further up show only in unchanged fields.
    st = SAA_cusvalGetStateValue(&op.scene, list, "local", &local);
    if (st == SAA_SUCCESS)
        op.COORD_SYSTEM = local;
    return st;
}

SAA_Status writeExplosionShaderValues(const CExplosionOperator& op) {
    SAA_CusvalList list = 0;
    SAA_Status st = SAA_elementGetCustomValueList(&op.scene, &op.materialShader, &list);
    if (st != SAA_SUCCESS)
        return st;
    for (int i = 0; i < kExplosionShaderFloats; ++i) {
        const char* name = kExplosionShaderFloatName[i];
        const char* dot = std::strchr(name, '.');
        if (dot) {
            // Green, blue and alpha entries are passed over because the red one sends all four,
            // and a red entry without three slots after it is left out as in reading.
            if (dot[1] != 'r' || i + 3 >= kExplosionShaderFloats)
                continue;
            const std::string base(name, dot);
            const SAA_Color c{op.shaderValue[i], op.shaderValue[i + 1], op.shaderValue[i + 2],
                              op.shaderValue[i + 3]};
            st = SAA_cusvalSetColorValue(&op.scene, list, base.c_str(), &c);
            continue;
        }
        st = SAA_cusvalSetFloatValue(&op.scene, list, name, op.shaderValue[i]);
    }
    for (int i = 0; i < kExplosionShaderInts; ++i) {
        // A refused value does not stop the ones after it.
        st = SAA_cusvalSetIntValue(&op.scene, list, kExplosionShaderIntName[i], op.shaderInt[i]);
    }
    for (int k = 0; k < kExplosionKinds; ++k) {
        st = SAA_cusvalSetStateValue(&op.scene, list,
                                     (std::string(kKindWord[k]) + "_ecolfromfile").c_str(),
                                     op.SHADER_EMITRGB[k] ? SAA_TRUE : SAA_FALSE);
    }
    for (int k = 0; k < kExplosionKinds; ++k) {
        st = SAA_cusvalSetStateValue(&op.scene, list,
                                     (std::string(kKindWord[k]) + "_ealpfromfile").c_str(),
                                     op.SHADER_EMITALPH[k] ? SAA_TRUE : SAA_FALSE);
    }
    for (int k = 0; k < kExplosionKinds; ++k) {
        st = SAA_cusvalSetIntValue(&op.scene, list, (std::string(kKindWord[k]) + "_id").c_str(),
                                   op.SHADER_PHASES_ID[k]);
    }
    // The two states exclude each other: COORD_SYSTEM 0 sends local false and global true, any
    // other value the reverse. Setting just one could leave both on or both off.
    st = SAA_cusvalSetStateValue(&op.scene, list, "local", op.COORD_SYSTEM ? SAA_TRUE : SAA_FALSE);
    st = SAA_cusvalSetStateValue(&op.scene, list, "global",
                                 op.COORD_SYSTEM == 0 ? SAA_TRUE : SAA_FALSE);
    return st;
}
