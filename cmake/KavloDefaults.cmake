# Development defaults shared by the application and the local backend.
# They are settings, not secrets: a hosted build passes its own values.
set(KAVLO_DEV_JWT_SECRET "super-secret-jwt-token-with-at-least-32-characters-long")
# anon and service_role keys signed with the development secret (exp 2033).
set(KAVLO_DEV_ANON_KEY "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJzdXBhYmFzZS1kZW1vIiwicm9sZSI6ImFub24iLCJleHAiOjE5ODM4MTI5OTZ9.CRXP1A7WOeoJeXxjNni43kdQwgnWNReilDMblYTn_I0")
# The local backend's publishable key in the new key system (`kavlo-backend --api-keys new`, as
# `make run` starts it); public by design, like every publishable key.
set(KAVLO_DEV_PUBLISHABLE_KEY "sb_publishable_LYYUNCuI9l53sQo-dLTLZw_DS05LfpB")
if(KAVLO_PUBLISHABLE_KEY STREQUAL "")
  set(KAVLO_EFFECTIVE_PUBLISHABLE_KEY "${KAVLO_DEV_PUBLISHABLE_KEY}")
else()
  set(KAVLO_EFFECTIVE_PUBLISHABLE_KEY "${KAVLO_PUBLISHABLE_KEY}")
endif()
