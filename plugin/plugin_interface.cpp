/*
 * Joins the host's plain function tables to the plug-in's C++ objects. PPP_InitializeModule
 * creates the single module and must succeed before the instance and messaging callbacks have any
 * effect, since they reach the module through s_module. The module owns the instances in a map
 * keyed by page handle, and incoming messages are routed through that map. Outgoing messages
 * bypass both and go straight to the host's messaging table, so a thread can post with only a
 * handle.
 */
#include "plugin/plugin_interface.h"

#include <atomic>
#include <cstring>

namespace {

pp::Module* s_module = nullptr;
// The host's messaging functions, read by any thread that posts.
std::atomic<const PPB_Messaging*> s_messaging{nullptr};

bool InstanceDidCreate(PP_Instance instance, uint32_t argc, const char* argn[], const char* argv[])
{
    return s_module != nullptr && s_module->InternalCreateInstance(instance, argc, argn, argv);
}

void InstanceDidDestroy(PP_Instance instance)
{
    if (s_module != nullptr)
        s_module->InternalDestroyInstance(instance);
}

void MessagingHandleMessage(PP_Instance instance, PP_Var message)
{
    if (s_module == nullptr)
        return;
    if (pp::Instance* object = s_module->InstanceForPPInstance(instance))
        object->HandleMessage(pp::Var(message));
}

const PPP_Instance kInstanceInterface = {&InstanceDidCreate, &InstanceDidDestroy};
const PPP_Messaging kMessagingInterface = {&MessagingHandleMessage};

} // namespace

namespace pp {

Var::Var(const PP_Var& var)
{
    if (var.type == PP_VARTYPE_STRING) {
        m_isString = true;
        // A string value with a null pointer still counts as a string, with empty text.
        if (var.utf8 != nullptr)
            m_text.assign(var.utf8, var.length);
    }
}

PP_Var Var::pp_var() const
{
    if (!m_isString)
        return PP_Var{PP_VARTYPE_UNDEFINED, nullptr, 0};
    // The result points into m_text, so it must not outlive this Var or a change to it.
    return PP_Var{PP_VARTYPE_STRING, m_text.data(), static_cast<uint32_t>(m_text.size())};
}

bool Instance::Init(uint32_t, const char*[], const char*[])
{
    return true;
}

void Instance::HandleMessage(const Var&) {}

void Instance::PostMessage(PP_Instance instance, const Var& message)
{
    // The acquire pairs with the release in InternalInit; with no table stored, the message is
    // silently dropped.
    if (const PPB_Messaging* messaging = s_messaging.load(std::memory_order_acquire)) {
        messaging->PostMessage(instance, message.pp_var());
    }
}

Module::~Module()
{
    InternalDestroyAllInstances();
}

bool Module::Init()
{
    return true;
}

Module* Module::Get()
{
    return s_module;
}

const void* Module::GetBrowserInterface(const char* interfaceName) const
{
    return m_getBrowserInterface != nullptr ? m_getBrowserInterface(interfaceName) : nullptr;
}

Instance* Module::InstanceForPPInstance(PP_Instance instance) const
{
    const auto found = m_instances.find(instance);
    return found != m_instances.end() ? found->second : nullptr;
}

bool Module::InternalInit(PP_Module module, PPB_GetInterface getBrowserInterface)
{
    m_module = module;
    m_getBrowserInterface = getBrowserInterface;
    const auto* messaging = static_cast<const PPB_Messaging*>(GetBrowserInterface(PPB_MESSAGING_INTERFACE));
    if (messaging == nullptr)
        return false;
    s_messaging.store(messaging, std::memory_order_release);
    return Init();
}

bool Module::InternalCreateInstance(PP_Instance instance, uint32_t argc, const char* argn[],
                                    const char* argv[])
{
    // Refused before anything is created, so the instance already under this handle stays in
    // place.
    if (m_instances.count(instance) != 0)
        return false;
    Instance* object = CreateInstance(instance);
    if (object == nullptr)
        return false;
    if (!object->Init(argc, argn, argv)) {
        delete object;
        return false;
    }
    // Entered only after Init succeeds, so a lookup made during CreateInstance or Init does not
    // find the new instance.
    m_instances[instance] = object;
    return true;
}

void Module::InternalDestroyInstance(PP_Instance instance)
{
    const auto found = m_instances.find(instance);
    if (found == m_instances.end())
        return;
    Instance* object = found->second;
    // Erased before the delete, so a lookup made from the destructor finds nothing, and the loop
    // in InternalDestroyAllInstances gets shorter with each call.
    m_instances.erase(found);
    delete object;
}

void Module::InternalDestroyAllInstances()
{
    while (!m_instances.empty())
        InternalDestroyInstance(m_instances.begin()->first);
}

} // namespace pp

extern "C" {

int32_t PPP_InitializeModule(PP_Module module, PPB_GetInterface getBrowserInterface)
{
    if (s_module != nullptr)
        return -1;
    pp::Module* created = pp::CreateModule();
    if (created == nullptr)
        return -1;
    // Set before InternalInit so that Module::Get already works inside an overridden Init.
    s_module = created;
    if (!created->InternalInit(module, getBrowserInterface)) {
        s_module = nullptr;
        // InternalInit may have stored the table before Init returned false, so it is cleared here
        // too.
        s_messaging.store(nullptr);
        delete created;
        return -1;
    }
    return 0;
}

const void* PPP_GetInterface(const char* interfaceName)
{
    if (interfaceName == nullptr)
        return nullptr;
    // The version is part of the compared name, so a request for another version gets null.
    if (strcmp(interfaceName, PPP_INSTANCE_INTERFACE) == 0)
        return &kInstanceInterface;
    if (strcmp(interfaceName, PPP_MESSAGING_INTERFACE) == 0)
        return &kMessagingInterface;
    return nullptr;
}

void PPP_ShutdownModule()
{
    pp::Module* module = s_module;
    if (module == nullptr)
        return;
    // Instances end first, while the module they belong to still exists.
    module->InternalDestroyAllInstances();
    s_module = nullptr;
    delete module;
    // Cleared last, so destructors run by the shutdown can still post.
    s_messaging.store(nullptr);
}

} // extern "C"
