// The plug-in interface between the page host and a plug-in library.
//
// The host loads the library, initialises its module through the three
// exported entry points, creates one instance for each page it shows and
// passes the page's messages to that instance; an instance posts string
// messages back to its page. Messages are UTF-8 texts.
//
// Two levels: the C level below crosses the library boundary (plain function
// tables looked up by name); the pp:: classes are the plug-in's own view of
// it, compiled into the plug-in library.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#ifndef CANVASHELL_EXPORT
#define CANVASHELL_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

typedef int32_t PP_Module;
typedef int32_t PP_Instance;

enum PP_VarType : int32_t { PP_VARTYPE_UNDEFINED = 0, PP_VARTYPE_STRING = 1 };

// A message value. A string's bytes (not terminated) belong to the caller and
// are valid for the duration of the call that carries them.
struct PP_Var {
    PP_VarType type;
    const char* utf8;
    uint32_t length;
};

// Offered by the host. PostMessage may be called from any thread of the
// plug-in and must not block: the host queues the text for the page. A post
// to an instance that no longer exists is ignored.
#define PPB_MESSAGING_INTERFACE "PPB_Messaging;1.0"
struct PPB_Messaging {
    void (*PostMessage)(PP_Instance instance, PP_Var message);
};
typedef const void* (*PPB_GetInterface)(const char* interfaceName);

// Offered by the plug-in; called by the host on its main thread.
#define PPP_INSTANCE_INTERFACE "PPP_Instance;1.0"
struct PPP_Instance {
    // A page was created: argn/argv are the page's parameters. False refuses
    // the instance.
    bool (*DidCreate)(PP_Instance instance, uint32_t argc, const char* argn[], const char* argv[]);
    void (*DidDestroy)(PP_Instance instance);
};
#define PPP_MESSAGING_INTERFACE "PPP_Messaging;1.0"
struct PPP_Messaging {
    void (*HandleMessage)(PP_Instance instance, PP_Var message);
};

// The library's entry points. PPP_InitializeModule returns 0 on success.
CANVASHELL_EXPORT int32_t PPP_InitializeModule(PP_Module module, PPB_GetInterface getBrowserInterface);
CANVASHELL_EXPORT const void* PPP_GetInterface(const char* interfaceName);
CANVASHELL_EXPORT void PPP_ShutdownModule();

typedef int32_t (*PPP_InitializeModuleFunction)(PP_Module, PPB_GetInterface);
typedef const void* (*PPP_GetInterfaceFunction)(const char*);
typedef void (*PPP_ShutdownModuleFunction)();

} // extern "C"

namespace pp {

// A message: a UTF-8 string, or nothing.
class Var {
public:
    Var() = default;
    Var(const char* utf8) : m_isString(true), m_text(utf8 ? utf8 : "") {}
    Var(std::string utf8) : m_isString(true), m_text(std::move(utf8)) {}
    explicit Var(const PP_Var& var);

    bool is_string() const { return m_isString; }
    const std::string& AsString() const { return m_text; }
    // A view of this value for a call; valid while this object lives unchanged.
    PP_Var pp_var() const;

private:
    bool m_isString = false;
    std::string m_text;
};

// One plug-in instance, bound to one page.
class Instance {
public:
    explicit Instance(PP_Instance instance) : m_instance(instance) {}
    virtual ~Instance() = default;
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    virtual bool Init(uint32_t argc, const char* argn[], const char* argv[]);
    // A message from the page, on the host's main thread.
    virtual void HandleMessage(const Var& message);
    // Posts a message to the page; callable from any thread.
    void PostMessage(const Var& message) { PostMessage(m_instance, message); }
    // The same for an instance known only by its handle (threads that may
    // outlive their instance object use it).
    static void PostMessage(PP_Instance instance, const Var& message);

    PP_Instance pp_instance() const { return m_instance; }

private:
    PP_Instance m_instance;
};

// The plug-in's module: one per loaded library.
class Module {
public:
    Module() = default;
    virtual ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    virtual bool Init();
    virtual Instance* CreateInstance(PP_Instance instance) = 0;

    // The module of the library (null before initialisation and after shut-down).
    static Module* Get();
    PP_Module pp_module() const { return m_module; }
    const void* GetBrowserInterface(const char* interfaceName) const;
    Instance* InstanceForPPInstance(PP_Instance instance) const;

    // Used by the entry points.
    bool InternalInit(PP_Module module, PPB_GetInterface getBrowserInterface);
    bool InternalCreateInstance(PP_Instance instance, uint32_t argc, const char* argn[], const char* argv[]);
    void InternalDestroyInstance(PP_Instance instance);
    void InternalDestroyAllInstances();

private:
    PP_Module m_module = 0;
    PPB_GetInterface m_getBrowserInterface = nullptr;
    std::map<PP_Instance, Instance*> m_instances;
};

// Made by the plug-in: the factory the entry points call once.
Module* CreateModule();

} // namespace pp
