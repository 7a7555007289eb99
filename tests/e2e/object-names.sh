# shellcheck shell=bash
# shellcheck disable=SC2034 # the names are read by the scripts that source this file
# The objectNames the scripts press and read, each written here once: a
# screen that renames an item changes one line. A name followed by "+ index"
# or "+ key" is the start of a family of items (deviceName0, deviceName1, ...).
# Sourced by scripts/demo-lib.sh, so the demo and every end-to-end script
# know them.

# Home
CONNECT_BUTTON=connectionButton
STATUS_TEXT=connectionStatusText
SERVER_CARD=serverCard
SERVER_CARD_TITLE=serverCardTitle
SNACKBAR_TEXT=snackBarText
STAT_DOWN=compactStatDown
STAT_UP=compactStatUp
STAT_DATA=compactStatData
STAT_PING=compactStatPing

# The window's frame: page stack, drawer, tabs, back
ROUTER_VIEW=routerView
MENU_BUTTON=menuButton
BACK_BUTTON=backButton
APP_DRAWER=appDrawer
DRAWER_LOGIN=drawerLogin
DRAWER_SETTINGS=drawerSettings
DRAWER_CHAT=drawerChat
NAV_HOME=navHome
NAV_SERVERS=navServers
NAV_STATS=navStats
NAV_PROFILE=navProfile

# First run and sign-up
ONBOARDING_SCREEN=onboardingScreen
ONBOARDING_CTA=onboarding_cta
WELCOME_SCREEN=welcomeScreen
WELCOME_EMAIL=welcomeEmail
WELCOME_PASSWORD=welcomePassword
WELCOME_CONTINUE=welcomeContinue
WELCOME_CONTINUE_FREE=welcomeContinueFree
OTP_SCREEN=otpVerificationScreen
OTP_CODE=otpCode
OTP_VERIFY=otpVerify
VERIFIED_SCREEN=verificationSuccessScreen
VERIFIED_CONTINUE=successContinue

# Sign-in, tokens and devices
LOGIN_SCREEN=loginScreen
LOGIN_EMAIL=loginEmail
LOGIN_PASSWORD=loginPassword
LOGIN_SUBMIT=loginSubmit
LOGIN_USE_TOKEN=loginUseToken
TOKEN_SCREEN=tokenAccessScreen
TOKEN_FIELD=tokenField
TOKEN_ACTIVATE=tokenActivate
TOKEN_ERROR=tokenErrorText
DEVICE_LIMIT_DIALOG=deviceLimitDialog
DEVICE_NAME=deviceName     # + index
DEVICE_REMOVE=deviceRemove # + index
DEVICE_REMOVE_CONFIRM=deviceRemoveConfirmConfirm

# Servers
SERVERS_SCREEN=serversScreen
SERVER_LIST=serverList
SERVER_SEARCH=serverSearch
SERVER_SEARCH_CLEAR=serverSearchClear
SERVERS_NO_MATCH=serversNoMatch
SERVER_ROW=serverRow_ # + key, e.g. country:ZA_8

# Stats
STATS_SCREEN=statsScreen
STATS_SERVER=statsServerValue
STATS_ADDRESS=statsIpAddressValue
STATS_DOWN=statsDownloadValue
STATS_UP=statsUploadValue
STATS_PING=statsPingValue
STATS_DATA=statsDataUsedValue
STATS_TIMER=statsTimer
STATS_DOWN_CHART=statsDownloadChart
STATS_UP_CHART=statsUploadChart

# Profile
PROFILE_SCREEN=profileScreen
PROFILE_PLAN=profilePlanValue
PROFILE_PRO=profilePro
PROFILE_SETTINGS=profileSettings

# Settings and its dialogs
SETTINGS_SCREEN=settingsScreen
SETTINGS_PLAN=settingsPlan
SETTINGS_DEVICES=settingsDevices
SETTINGS_DNS=settingsDns
SETTINGS_DNS_SUBTITLE=settingsDnsSubtitle
SETTINGS_EXPORT=settingsExport
SETTINGS_CHAT=settingsChat
SETTINGS_LOGOUT=settingsLogout
SETTINGS_AD_PREFERENCES=settingsAdPreferences
DNS_DIALOG=dnsDialog
DNS_FIELD=dnsField
DNS_SAVE=dnsSave
EXPORT_DIALOG=exportDialog
EXPORT_PATH=exportPath
EXPORT_OK=exportOk
LOGOUT_DIALOG=logoutDialog
LOGOUT_CONFIRM=logoutDialogConfirm

# Support chat
CHAT_SCREEN=chatScreen
CHAT_INPUT=chatInput
CHAT_SEND=chatSend
CHAT_BUBBLE=chatBubble # + index

# Ads, the session cap and plans
AD_CONSENT_DIALOG=adConsentDialog
AD_CONSENT_ACCEPT=ads_consent_accept
AD_CONSENT_DECLINE=ads_consent_decline
AD_OVERLAY=adOverlay
AD_HEADLINE=ad_headline
AD_IMAGE=ad_image
AD_CLOSE=ad_close
SESSION_CONTINUE_SHEET=sessionContinueSheet
CONTINUE_FREE=continue_free
PURCHASE_SCREEN=purchaseScreen
PLAN_NAME=planName       # + index
PLAN_POPULAR=planPopular # + index

# What the status text says at either end of a connection
SAYS_CONNECTED="YOU ARE CONNECTED"
SAYS_NOT_CONNECTED="NOT CONNECTED"
SAYS_CONNECTING="CONNECTING…"
