// The texts of the generated build scripts, with @@NAME@@ marks where
// build_scripts.cpp fills in the project's values. Used by that file only.
#pragma once

#include <string_view>

namespace mq::script_templates {

// The script templates are Mac scripts (Xcode, Android Studio's SDK, BSD sed).
// Every value they carry is filled in at an @@NAME@@ mark, already quoted for the
// shell (and for sed, XML, Kotlin or TOML where it lands there), so that no value
// can end a quote or run a command.

inline constexpr std::string_view kNdkLookup = R"SH(export ANDROID_HOME="$HOME/Library/Android/sdk"
export ANDROID_NDK_HOME="$ANDROID_HOME/ndk"
NDK_VERSION=$(ls -1 "$ANDROID_NDK_HOME" 2>/dev/null | grep -E '^[0-9]+\.' | sort -V | tail -n 1)
export ANDROID_NDK_HOME="$ANDROID_NDK_HOME/$NDK_VERSION"
)SH";

// Needs the res folder to exist: find fails on a missing one, and the calling script's set -e then
// ends the build. Deleting comes before copying, so an adaptive icon the project itself keeps in
// mipmap-anydpi-v26 is copied in afterwards and survives. cp gets each folder without a trailing
// slash, so mipmap-hdpi merges into res/mipmap-hdpi, replacing files of the same name and leaving
// the rest. When nothing matches mipmap-*, bash keeps the pattern as plain text, which the -d test
// skips. The function's text must land above its call, since bash defines a function only on
// reaching it.
inline constexpr std::string_view kIconFunction = R"SH(# Generated launcher icons give way to the project's own: the webp icons go, and so
# do the adaptive icons, which would win over the PNG icons on Android 8 and later.
replace_launcher_icons() {
    local res_dir="$1"
    local icon_source="$2"
    find "$res_dir" \( -name "ic_launcher.webp" -o -name "ic_launcher_round.webp" \) -type f -delete
    rm -f "$res_dir/mipmap-anydpi-v26/ic_launcher.xml" "$res_dir/mipmap-anydpi-v26/ic_launcher_round.xml"
    for icon_dir in "$icon_source"/mipmap-*; do
        if [ -d "$icon_dir" ]; then
            cp -R "$icon_dir" "$res_dir/"
        fi
    done
}
)SH";

// The bundle is copied into Payload, and the icons, Info.plist, profile and CSS are all changed in
// that copy before codesign, since a change after signing breaks the seal. The partial plist, not
// actool's exit status, decides whether icon keys are merged, as that pipe ends in || true; old
// keys are deleted first because PlistBuddy's Merge skips entries already there. The CSS loops
// read from process substitution, not a pipe, so NEWEST_CSS outlives its loop. Xcode 15.4 gives
// 15, 4 and 0, so DTXcode 1540. A profile in Downloads named after the app wins over the global
// one, then those in the root.
inline constexpr std::string_view kIosTemplate = R"SH(#!/bin/bash

# build_ios_distribution.sh - Consolidated Build Script for @@APP_NAME_COMMENT@@
# Handles building, validation fixes, signing (with Entitlements), and packaging.

set -e

APP_NAME=@@APP_NAME@@
BUNDLE_ID=@@BUNDLE_ID@@
IDENTITY=@@IDENTITY@@
PROJECT_NAME=@@PROJECT_NAME@@
BUILD_NUMBER=@@BUILD_NUMBER@@
VERSION=@@VERSION@@
GLOBAL_PROFILE=@@PROFILE@@
IPA_NAME=@@IPA_NAME@@
OUTPUT_DIR="target/ios/ipa"
DX_IOS_DIR="target/dx/$PROJECT_NAME/release/ios"
ENTITLEMENTS="Entitlements.plist"
PROJECT_ROOT="$(pwd)"

echo "🚀 Starting iOS Build for App Store Distribution..."

if ! command -v dx > /dev/null 2>&1; then
    echo "❌ Dioxus CLI (dx) not found. Please install it."
    exit 1
fi

# Apple's validator reads the icon's real format, not its extension.
if [ -f "assets/icon.png" ]; then
    sips -s format png "assets/icon.png" --out "assets/icon.png" > /dev/null
    echo "✅ Icon normalized to true PNG format."
fi

echo "🧹 Cleaning old builds..."
rm -rf "target/dx/$PROJECT_NAME/release/ios" "target/dx/$PROJECT_NAME/release/web"
echo "📦 Building Rust project for iOS (Release - Device)..."
dx build --platform ios --release --target aarch64-apple-ios

APP_BUNDLE=""
for candidate in "$DX_IOS_DIR"/*.app; do
    if [ -d "$candidate" ]; then
        APP_BUNDLE="$candidate"
        break
    fi
done
if [ -z "$APP_BUNDLE" ]; then
    echo "❌ Could not find generated .app bundle in $DX_IOS_DIR"
    ls -la "$DX_IOS_DIR" 2>/dev/null || echo "   (directory does not exist)"
    exit 1
fi
echo "✅ Found App Bundle: $APP_BUNDLE"

echo "📦 Packaging IPA structure..."
mkdir -p "$OUTPUT_DIR"
rm -rf "$OUTPUT_DIR/Payload"
mkdir -p "$OUTPUT_DIR/Payload"
cp -R "$APP_BUNDLE" "$OUTPUT_DIR/Payload/"
APP_PATH="$OUTPUT_DIR/Payload/$(basename "$APP_BUNDLE")"
PLIST_PATH="$APP_PATH/Info.plist"

echo "🎨 Generating App Icons..."
ICON_SOURCE="assets/icon.png"
if [ -f "$ICON_SOURCE" ]; then
    echo "   Found source icon: $ICON_SOURCE"
    ICON_FLAT="/tmp/icon_flat_$$.png"
    sips -s format png "$ICON_SOURCE" --out "$ICON_FLAT" > /dev/null
    echo "   Converted to true PNG."
    ICON_TMP="/tmp/marquelind_icons_$$"
    ICONSET="$ICON_TMP/Assets.xcassets/AppIcon.appiconset"
    mkdir -p "$ICONSET"
@@ICON_RESIZES@@
    rm -f "$ICON_FLAT"
    cat > "$ICONSET/Contents.json" << 'CONTENTS_JSON'
@@CONTENTS_JSON@@
CONTENTS_JSON
    PARTIAL_PLIST="/tmp/partial_info_$$.plist"
    echo "   Compiling asset catalog with actool..."
    xcrun actool "$ICON_TMP/Assets.xcassets" --compile "$APP_PATH" --platform iphoneos \
        --minimum-deployment-target 14.0 --app-icon AppIcon \
        --output-partial-info-plist "$PARTIAL_PLIST" 2>&1 | grep -v '^$' || true
    if [ -f "$PARTIAL_PLIST" ]; then
        /usr/libexec/PlistBuddy -c "Delete :CFBundleIcons" "$PLIST_PATH" 2>/dev/null || true
        /usr/libexec/PlistBuddy -c "Delete :CFBundleIcons~ipad" "$PLIST_PATH" 2>/dev/null || true
        /usr/libexec/PlistBuddy -c "Delete :CFBundleIconName" "$PLIST_PATH" 2>/dev/null || true
        /usr/libexec/PlistBuddy -c "Merge $PARTIAL_PLIST" "$PLIST_PATH"
        rm -f "$PARTIAL_PLIST"
        echo "✅ Assets.car generated and Info.plist updated."
    else
        echo "⚠️  actool did not produce a partial plist."
    fi
    rm -rf "$ICON_TMP"
else
    echo "⚠️  Warning: assets/icon.png not found. Skipping icon generation."
fi

echo "🔧 Fixing Info.plist for App Store Validation..."
sed -i '' '/^$/d' "$PLIST_PATH"
plutil -replace CFBundleIdentifier -string "$BUNDLE_ID" "$PLIST_PATH"
plutil -replace CFBundleDisplayName -string "$APP_NAME" "$PLIST_PATH"
echo "   Version $VERSION ($BUILD_NUMBER)"
plutil -replace CFBundleVersion -string "$BUILD_NUMBER" "$PLIST_PATH"
plutil -replace CFBundleShortVersionString -string "$VERSION" "$PLIST_PATH"
plutil -replace MinimumOSVersion -string "14.0" "$PLIST_PATH"
plutil -replace CFBundlePackageType -string "APPL" "$PLIST_PATH"
plutil -replace CFBundleSupportedPlatforms -json '["iPhoneOS"]' "$PLIST_PATH"
plutil -replace ITSAppUsesNonExemptEncryption -bool NO "$PLIST_PATH"
plutil -remove UILaunchStoryboardName "$PLIST_PATH" 2>/dev/null || true
plutil -replace UILaunchScreen -json '{"UIColorName":"LaunchBackgroundColor","UIImageName":"LaunchImage"}' "$PLIST_PATH"

SDK_VERSION=$(xcrun --sdk iphoneos --show-sdk-version)
SDK_BUILD=$(xcrun --sdk iphoneos --show-sdk-build-version)
XCODE_VERSION_RAW=$(xcodebuild -version | grep "Xcode" | awk '{print $2}')
XCODE_BUILD=$(xcodebuild -version | grep "Build version" | awk '{print $3}')
XCODE_MAJOR=$(echo "$XCODE_VERSION_RAW" | cut -d. -f1)
XCODE_MINOR=$(echo "$XCODE_VERSION_RAW" | cut -s -d. -f2)
DT_XCODE="${XCODE_MAJOR}${XCODE_MINOR:-0}0"
echo "   Detected Xcode: $XCODE_VERSION_RAW ($XCODE_BUILD) -> DTXcode: $DT_XCODE"
echo "   Detected SDK: iOS $SDK_VERSION ($SDK_BUILD)"
plutil -replace DTPlatformName -string "iphoneos" "$PLIST_PATH"
plutil -replace DTPlatformVersion -string "$SDK_VERSION" "$PLIST_PATH"
plutil -replace DTSDKName -string "iphoneos$SDK_VERSION" "$PLIST_PATH"
plutil -replace DTSDKBuild -string "$SDK_BUILD" "$PLIST_PATH"
plutil -replace DTPlatformBuild -string "$SDK_BUILD" "$PLIST_PATH"
plutil -replace DTXcode -string "$DT_XCODE" "$PLIST_PATH"
plutil -replace DTXcodeBuild -string "$XCODE_BUILD" "$PLIST_PATH"
plutil -replace DTCompiler -string "com.apple.compilers.llvm.clang.1_0" "$PLIST_PATH"

NAMED_PROFILE="$HOME/Downloads/$APP_NAME.mobileprovision"
PROVISION_PROFILE=""
if [ -f "$NAMED_PROFILE" ]; then
    PROVISION_PROFILE="$NAMED_PROFILE"
    echo "📄 Using project profile from Downloads: $NAMED_PROFILE"
elif [ -n "$GLOBAL_PROFILE" ] && [ -f "$GLOBAL_PROFILE" ]; then
    PROVISION_PROFILE="$GLOBAL_PROFILE"
    echo "📄 Using global profile: $GLOBAL_PROFILE"
elif [ -f "embedded.mobileprovision" ]; then
    PROVISION_PROFILE="embedded.mobileprovision"
    echo "📄 Found embedded.mobileprovision in root"
else
    for candidate in ./*.mobileprovision; do
        if [ -f "$candidate" ]; then
            PROVISION_PROFILE="$candidate"
            echo "📄 Found profile: $PROVISION_PROFILE"
            break
        fi
    done
fi
if [ -z "$PROVISION_PROFILE" ]; then
    echo "❌  ERROR: No .mobileprovision file found. Signing will fail!"
    exit 1
fi
cp "$PROVISION_PROFILE" "$APP_PATH/embedded.mobileprovision"

echo "🧹 Removing stale assets from app bundle..."
CSS_COUNT=$(find "$APP_PATH/assets" -name "*.css" -type f 2>/dev/null | wc -l | tr -d ' ')
if [ "$CSS_COUNT" -gt 1 ]; then
    echo "   ⚠️  Found $CSS_COUNT CSS files - keeping only the newest"
    NEWEST_CSS=""
    while IFS= read -r -d '' css; do
        if [ -z "$NEWEST_CSS" ] || [ "$css" -nt "$NEWEST_CSS" ]; then
            NEWEST_CSS="$css"
        fi
    done < <(find "$APP_PATH/assets" -name "*.css" -type f -print0)
    while IFS= read -r -d '' css; do
        if [ "$css" != "$NEWEST_CSS" ]; then
            rm -f "$css"
        fi
    done < <(find "$APP_PATH/assets" -name "*.css" -type f -print0)
    echo "   ✅ Cleaned stale CSS files"
fi

echo "✍️  Signing with identity: $IDENTITY"
echo "   Entitlements: $ENTITLEMENTS"
if [ ! -f "$ENTITLEMENTS" ]; then
    echo "❌ Entitlements file not found at $ENTITLEMENTS"
    exit 1
fi
rm -rf "$APP_PATH/_CodeSignature"
codesign --force --deep --sign "$IDENTITY" --entitlements "$ENTITLEMENTS" --timestamp "$APP_PATH"
echo "🔍 Verifying signature..."
if ! codesign --verify --deep --strict --verbose=4 "$APP_PATH"; then
    echo "❌ Signature verification failed"
    exit 1
fi

echo "📦 Creating .ipa..."
rm -f "$OUTPUT_DIR/$IPA_NAME.ipa" "./$IPA_NAME.ipa"
(cd "$OUTPUT_DIR" && zip -qr "./$IPA_NAME.ipa" Payload > /dev/null)
rm -rf "$OUTPUT_DIR/Payload"
echo "✅ Build Complete!"
echo "📂 IPA location: $OUTPUT_DIR/$IPA_NAME.ipa"
cd "$PROJECT_ROOT"
cp "$OUTPUT_DIR/$IPA_NAME.ipa" "./$IPA_NAME.ipa"
echo "✅ IPA copied to project root: ./$IPA_NAME.ipa"
open -R "./$IPA_NAME.ipa"
)SH";

// The old output is deleted before dx runs, so finding build.gradle.kts afterwards proves this run
// generated it, even though dx's exit status is ignored. The awk step prints signingConfigs above
// buildTypes, because the release type refers to it, and copies that line's indentation. Path and
// alias reach awk through ENVIRON, as -v would interpret backslashes; kotlin_string then escapes
// them, so a$b is written "a\$b". Both passwords must be exported before gradlew starts, since the
// Gradle file reads them from the environment. BUILD_DIR is relative, so the script returns to
// PROJECT_ROOT before copying the bundle. jarsigner's output, not its status, decides success.
inline constexpr std::string_view kReleaseTemplate = R"SH(#!/bin/bash

# build_android_release.sh - Build Signed Android App Bundle (AAB) for Google Play
set -e

PROJECT_NAME=@@PROJECT_NAME@@
# Signing: Marquelind passes these in from Accounts → Android upload key.
# Running this script by hand? Set them in the project's .env:
#   ANDROID_KEYSTORE_PATH      the upload keystore (.jks or .keystore)
#   ANDROID_KEYSTORE_PASSWORD  its password
#   ANDROID_KEY_ALIAS          optional, defaults to the project slug
#   ANDROID_KEY_PASSWORD       optional, defaults to the keystore password
DEFAULT_KEY_ALIAS=@@KEY_ALIAS@@
OLD_PACKAGE=@@OLD_PACKAGE@@
NEW_PACKAGE=@@NEW_PACKAGE@@
V_CODE=@@VERSION_CODE@@
V_NAME=@@VERSION@@
PROJECT_ROOT="$(pwd)"

KEYSTORE_PATH="${ANDROID_KEYSTORE_PATH:-}"
KEYSTORE_PATH="${KEYSTORE_PATH/#\~/$HOME}"
KEY_ALIAS="${ANDROID_KEY_ALIAS:-$DEFAULT_KEY_ALIAS}"
KEY_PASS="${ANDROID_KEYSTORE_PASSWORD:-}"
KEY_PASSWORD="${ANDROID_KEY_PASSWORD:-$KEY_PASS}"

@@NDK_LOOKUP@@
echo "🚀 Starting Android Release Build (AAB)..."
echo "NDK: $NDK_VERSION"

if [ -z "$NDK_VERSION" ]; then
    echo "❌ Android NDK not found in $ANDROID_HOME/ndk"
    echo "   Install it in Android Studio: SDK Manager → SDK Tools → NDK (Side by side)."
    exit 1
fi

DX_VERSION=$(dx --version 2>/dev/null | awk '{ for (i = 1; i <= NF; i++) { n++; if (n == 2) { print $i; exit } } }')
LIB_VERSION=$(grep -A1 '^name = "dioxus"$' Cargo.lock 2>/dev/null | sed -n 2p | sed -e 's/version = //' -e 's/"//g')
if [ -n "$DX_VERSION" ] && [ -n "$LIB_VERSION" ] && [ "$DX_VERSION" != "$LIB_VERSION" ]; then
    echo "❌ dx is $DX_VERSION but this project uses dioxus $LIB_VERSION — they must match."
    echo "   Either move the project to dx's version:  cargo update -p dioxus --precise $DX_VERSION"
    echo "   or install the matching dx:               cargo install dioxus-cli --version $LIB_VERSION --locked"
    exit 1
fi

if [ -z "$KEYSTORE_PATH" ] || [ -z "$KEY_PASS" ]; then
    echo "❌ Android signing is not set up."
    echo "   In Marquelind: Accounts → Android upload key (the password stays in the Keychain)."
    echo "   Running this script by hand? Add to the project's .env:"
    echo "   ANDROID_KEYSTORE_PATH=/path/to/upload-keystore.jks"
    echo "   ANDROID_KEYSTORE_PASSWORD=<its password>"
    exit 1
fi

if [ ! -f "$KEYSTORE_PATH" ]; then
    echo "❌ Keystore not found: $KEYSTORE_PATH"
    echo "   Create an upload key with:"
    echo "   keytool -genkeypair -v -keystore \"$KEYSTORE_PATH\" -alias $KEY_ALIAS -keyalg RSA -keysize 2048 -validity 10000"
    exit 1
fi

echo "🧹 Cleaning previous release build..."
rm -rf "target/dx/$PROJECT_NAME/release/android"

echo "📦 Running dx bundle..."
# dx's own last Gradle step may fail on duplicate icons; that is repaired below.
dx bundle --platform android --release || true
BUILD_DIR="target/dx/$PROJECT_NAME/release/android/app"
GRADLE_FILE="$BUILD_DIR/app/build.gradle.kts"
if [ ! -f "$GRADLE_FILE" ]; then
    echo "❌ dx bundle stopped before generating the Android project — see its error above."
    exit 1
fi

@@ICON_FUNCTION@@
echo "🎨 Fixing resources and icons..."
RES_DIR="$BUILD_DIR/app/src/main/res"
SOURCE_ICONS="manual_assets/android_icons"
if [ -d "$RES_DIR" ] && [ -d "$SOURCE_ICONS" ]; then
    replace_launcher_icons "$RES_DIR" "$SOURCE_ICONS"
    echo "✅ Icons updated."
else
    echo "⚠️  Warning: Resources directory not found."
fi

echo "🔧 Fixing Package Name..."
if [ -f "Dioxus.toml" ]; then
    sed -i '' -E @@TOML_VERSIONS_SED@@ "Dioxus.toml"
fi
echo "   Package: $NEW_PACKAGE"
echo "   Version: $V_NAME ($V_CODE)"

if grep -qF "$OLD_PACKAGE" "$GRADLE_FILE" || grep -q "versionCode" "$GRADLE_FILE"; then
    echo "   Updating build.gradle.kts..."
    sed -i '' @@PACKAGE_SED@@ "$GRADLE_FILE"
    sed -i '' -E @@GRADLE_VERSIONS_SED@@ "$GRADLE_FILE"
    find "$BUILD_DIR/app/src" \( -name "*.kt" -o -name "AndroidManifest.xml" \) -type f -exec sed -i '' @@PACKAGE_SED@@ {} +
    find "$BUILD_DIR/app/src" -name "AndroidManifest.xml" -type f -exec sed -i '' @@LABEL_SED@@ {} +
fi

echo "✍️  Injecting Signing Configuration..."
if ! grep -q "signingConfigs" "$GRADLE_FILE"; then
    if grep -q "buildTypes {" "$GRADLE_FILE"; then
        echo "   Patching existing buildTypes..."
        # The passwords stay out of the file: Gradle reads them from its environment.
        MQ_STORE_FILE="$KEYSTORE_PATH" MQ_KEY_ALIAS="$KEY_ALIAS" awk '
            function kotlin_string(s,    out, i, c) {
                out = ""
                for (i = 1; i <= length(s); i++) {
                    c = substr(s, i, 1)
                    if (c == "\\" || c == "\"" || c == "$") out = out "\\"
                    out = out c
                }
                return "\"" out "\""
            }
            /buildTypes \{/ && !inserted {
                match($0, /^[ \t]*/)
                ind = substr($0, 1, RLENGTH)
                print ind "signingConfigs {"
                print ind "    create(\"release\") {"
                print ind "        storeFile = file(" kotlin_string(ENVIRON["MQ_STORE_FILE"]) ")"
                print ind "        storePassword = System.getenv(\"ANDROID_KEYSTORE_PASSWORD\")"
                print ind "        keyAlias = " kotlin_string(ENVIRON["MQ_KEY_ALIAS"])
                print ind "        keyPassword = System.getenv(\"ANDROID_KEY_PASSWORD\") ?: System.getenv(\"ANDROID_KEYSTORE_PASSWORD\")"
                print ind "    }"
                print ind "}"
                inserted = 1
            }
            { print }
            /getByName\("release"\) \{/ {
                match($0, /^[ \t]*/)
                print substr($0, 1, RLENGTH) "    signingConfig = signingConfigs.getByName(\"release\")"
            }
        ' "$GRADLE_FILE" > "$GRADLE_FILE.tmp"
        mv "$GRADLE_FILE.tmp" "$GRADLE_FILE"
    else
        echo "⚠️  Could not find buildTypes block."
    fi
else
    echo "ℹ️  Signing config appears already present."
fi
export ANDROID_KEYSTORE_PASSWORD="$KEY_PASS"
export ANDROID_KEY_PASSWORD="$KEY_PASSWORD"

echo "🏗️  Building Android App Bundle..."
cd "$BUILD_DIR"
./gradlew bundleRelease

# The signed universal bundle; a search would also find unsigned per-architecture ones.
OUTPUT_AAB="app/build/outputs/bundle/release/app-release.aab"
if [ -f "$OUTPUT_AAB" ]; then
    echo "✅ AAB Generated: $OUTPUT_AAB"
    cd "$PROJECT_ROOT"
    TARGET_NAME="${PROJECT_NAME}_release.aab"
    cp "$BUILD_DIR/$OUTPUT_AAB" "./$TARGET_NAME"
    echo "📦 Final Bundle copied to: ./$TARGET_NAME"
    echo "🔍 Verifying Signature..."
    VERIFY_OUTPUT=$(jarsigner -verify -verbose -certs "./$TARGET_NAME" 2>&1 || true)
    if echo "$VERIFY_OUTPUT" | grep -q "jar verified"; then
        echo "✅ Signature Verified!"
        echo "🎉 Ready for Google Play Console upload."
        open -R "./$TARGET_NAME"
        open "$PROJECT_ROOT"
    else
        echo "❌ Signature Verification FAILED."
        exit 1
    fi
else
    echo "❌ Build Failed: AAB not found in app/build/outputs/bundle/release/"
    ls -la "app/build/outputs/bundle/release/" 2>/dev/null || echo "(directory does not exist)"
    exit 1
fi
)SH";

// Builds with dx, swaps the icons and lets Gradle finish, with no step for package name, version
// or signing. dx runs as an if condition, so its failure does not trip set -e and the icon repair
// gets its turn. Both webp and png launcher icons are deleted before the copy, because Android
// rejects two files that define the same resource in one folder, such as ic_launcher.webp beside
// ic_launcher.png. The /. after SOURCE_ICONS copies the folder's contents rather than the folder
// itself. Missing icons only give a warning, but a missing Gradle folder makes cd fail, which ends
// the script.
inline constexpr std::string_view kAndroidTemplate = R"SH(#!/bin/bash

# Exit on error
set -e

PROJECT_NAME=@@PROJECT_NAME@@

@@NDK_LOOKUP@@
echo "=== Building Android APK ==="
echo "NDK: $NDK_VERSION"
echo ""

if ! dx bundle --platform android --release; then
    echo "⚠️ dx bundle failed. This is expected due to duplicate icons."
    echo "Attempting to resolve duplicate resources..."
fi

TARGET_RES="target/dx/$PROJECT_NAME/release/android/app/app/src/main/res"
SOURCE_ICONS="assets/icons/android"

if [ -d "$TARGET_RES" ] && [ -d "$SOURCE_ICONS" ]; then
    echo "🧹 Cleaning up ALL existing launcher icons in target..."
    find "$TARGET_RES" \( -name "ic_launcher.webp" -o -name "ic_launcher.png" -o -name "ic_launcher_round.webp" -o -name "ic_launcher_round.png" \) -type f -delete
    echo "📂 Copying correct icons from $SOURCE_ICONS..."
    cp -R "$SOURCE_ICONS/." "$TARGET_RES/"
else
    echo "❌ Target resources or source icons not found. Build may fail."
fi

echo "Resuming build with Gradle..."
cd "target/dx/$PROJECT_NAME/release/android/app"
./gradlew assembleRelease
cd - > /dev/null

echo ""
echo "✅ Build complete"
)SH";

// dx has no fallback here: set -e ends the script if it fails. The package is rewritten only when
// the old name is found in the Gradle file, while the label is set in each manifest on every run.
// newest_apk compares modification times, and null-separated names keep paths with spaces whole.
// Aligning must come before signing, as zipalign would break an apksigner signature; its old
// output is removed first because zipalign will not overwrite a file. For a project my_app,
// app-aligned.apk is temporary, my_app-signed.apk stays beside the Gradle output, and the root
// gets my_app-debug.apk. A missing debug keystore stops the script at signing.
inline constexpr std::string_view kApkTemplate = R"SH(#!/bin/bash

# build_apk.sh - Build Android APK (Debug/Installable) for @@APP_NAME_COMMENT@@
# Use this for local testing on a device/emulator

set -e

APP_NAME=@@APP_NAME@@
PROJECT_NAME=@@PROJECT_NAME@@
OLD_PACKAGE=@@OLD_PACKAGE@@
NEW_PACKAGE=@@NEW_PACKAGE@@
PROJECT_ROOT="$(pwd)"

@@NDK_LOOKUP@@
BUILD_TOOLS_HOME="$ANDROID_HOME/build-tools"
LATEST_BUILD_TOOLS=$(ls -1 "$BUILD_TOOLS_HOME" 2>/dev/null | sort -V | tail -n 1)
ZIPALIGN="$BUILD_TOOLS_HOME/$LATEST_BUILD_TOOLS/zipalign"
APKSIGNER="$BUILD_TOOLS_HOME/$LATEST_BUILD_TOOLS/apksigner"

echo "=== Building Android APK (Debug) for $PROJECT_NAME ==="
echo "NDK: $NDK_VERSION"
echo "Build Tools: $LATEST_BUILD_TOOLS"
echo ""

echo "🧹 Cleaning previous build..."
rm -rf "target/dx/$PROJECT_NAME/release/android"

dx build --platform android --release

BUILD_DIR="target/dx/$PROJECT_NAME/release/android/app"
GRADLE_FILE="$BUILD_DIR/app/build.gradle.kts"

@@ICON_FUNCTION@@
echo "🔧 Copying custom icons..."
replace_launcher_icons "$BUILD_DIR/app/src/main/res" "manual_assets/android_icons"
echo "✅ Icons copied successfully."

if grep -qF "$OLD_PACKAGE" "$GRADLE_FILE"; then
    echo "⚠️  Incorrect package name detected ($OLD_PACKAGE)."
    echo "🔧 Applying automatic fix to set package to: $NEW_PACKAGE"
    sed -i '' @@PACKAGE_SED@@ "$GRADLE_FILE"
    find "$BUILD_DIR/app/src" \( -name "*.kt" -o -name "AndroidManifest.xml" \) -type f -exec sed -i '' @@PACKAGE_SED@@ {} +
else
    echo "✅ Package name appears correct."
fi

echo "🔧 Ensuring App Name is '$APP_NAME'..."
find "$BUILD_DIR/app/src" -name "AndroidManifest.xml" -type f -exec sed -i '' @@LABEL_SED@@ {} +

echo "↻ Rebuilding with Gradle..."
cd "$BUILD_DIR"
./gradlew clean assembleDebug --configuration-cache
cd "$PROJECT_ROOT"
echo ""
echo "✅ Gradle Build complete"

# The most recently modified APK under target/dx, or nothing.
newest_apk() {
    local newest=""
    while IFS= read -r -d '' apk; do
        if [ -z "$newest" ] || [ "$apk" -nt "$newest" ]; then
            newest="$apk"
        fi
    done < <(find target/dx -name "*.apk" -type f -print0 2>/dev/null)
    echo "$newest"
}

GENERATED_APK=$(newest_apk)
SIGNED_APK=""
if [ -f "$GENERATED_APK" ]; then
    APK_DIR=$(dirname "$GENERATED_APK")
    ALIGNED_APK="$APK_DIR/app-aligned.apk"
    SIGNED_APK="$APK_DIR/$PROJECT_NAME-signed.apk"
    echo "🔧 Optimizing APK..."
    echo "  > Aligning..."
    rm -f "$ALIGNED_APK"
    "$ZIPALIGN" -v -p 4 "$GENERATED_APK" "$ALIGNED_APK" > /dev/null
    echo "  > Signing (v1 + v2)..."
    # The Android SDK's standard debug keystore and its documented password.
    "$APKSIGNER" sign --ks "$HOME/.android/debug.keystore" --ks-pass pass:android --key-pass pass:android --out "$SIGNED_APK" "$ALIGNED_APK"
    echo "  > Verifying..."
    "$APKSIGNER" verify "$SIGNED_APK"
    rm -f "$ALIGNED_APK"
    echo "✅ Signed APK created: $SIGNED_APK"
    touch "$SIGNED_APK"
fi

TARGET_APK="./$PROJECT_NAME-debug.apk"
if [ -n "$SIGNED_APK" ] && [ -f "$SIGNED_APK" ]; then
    cp "$SIGNED_APK" "$TARGET_APK"
    echo "📦 APK copied to: $TARGET_APK"
    open -R "$TARGET_APK"
    open "$(pwd)"
else
    LATEST_APK=$(newest_apk)
    if [ -n "$LATEST_APK" ]; then
        cp "$LATEST_APK" "$TARGET_APK"
        echo "📦 APK copied to: $TARGET_APK"
        open -R "$TARGET_APK"
        open "$(pwd)"
    fi
fi
)SH";

}  // namespace mq::script_templates
