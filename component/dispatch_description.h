// The static description of the component's automation types: the members of IOGMFile3 (names, dispatch
// identifiers, kinds, parameters), the event dispinterface _IOGMFile3Events and the coclass. One table drives
// name lookup and invocation for late-binding hosts and the ITypeInfo objects handed out by IDispatch and
// IProvideClassInfo.
#pragma once

#include <span>

#include "component/ogm_file_interface.h"

enum class MemberKind { Method, PropertyGet, PropertyPut };
enum class ParamDirection { In, Out, InOut };  // Out parameters are the member's return value (retval)

struct ParamDescription {
    const char16_t* name;
    VARTYPE vt;  // VT_I4, VT_R8, VT_BOOL, VT_BSTR, VT_UNKNOWN, VT_VARIANT, VT_I2
    ParamDirection direction;
};

struct MemberDescription {
    const char16_t* name;
    DISPID id;
    MemberKind kind;
    UINT paramCount;
    ParamDescription params[3];
    // Calls the member: `in[i]` holds in-parameter i already converted to its type, `out[i]` points at the
    // storage of out-parameter i. Null for members of the event interface.
    HRESULT (*call)(IKrellVideoFileTemplate* self, VARIANT* in, void** out);
};

// The members of IOGMFile3 in vtable order (61 entries) and the one member of _IOGMFile3Events.
std::span<const MemberDescription> OGMFile3Members();
std::span<const MemberDescription> OGMFile3EventMembers();

// The type descriptions. They are static: AddRef and Release do nothing, the pointers stay valid for the life
// of the module. Invoke on the IOGMFile3 description takes an IOGMFile3* as its instance; on the event
// description an IDispatch* (the call is passed to its Invoke).
ITypeInfo* OGMFile3InterfaceTypeInfo();
ITypeInfo* OGMFile3EventsTypeInfo();
ITypeInfo* OGMFile3ClassTypeInfo();
