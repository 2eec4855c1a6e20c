// Linux counterparts of the system services the core asks for through platform/.
